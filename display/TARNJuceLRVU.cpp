#include "TARNJuceLRVU.h"
