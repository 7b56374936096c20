#include "TARNJuceLoudnessHistogram.h"
