#include "OstrelLookAndFeel.h"
