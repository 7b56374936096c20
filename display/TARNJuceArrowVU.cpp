#include "TARNJuceArrowVU.h"
