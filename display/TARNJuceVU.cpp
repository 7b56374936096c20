#include "TARNJuceVU.h"
