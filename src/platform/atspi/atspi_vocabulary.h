// The vocabulary at the place the active-frame fallback includes it from.
#pragma once

#include "platform/atspi/vocabulary/atspi_vocabulary.h"
