// The element type at the place the compositor backends and the active-frame
// fallback include it from.
#pragma once

#include "platform/atspi/elements/atspi_element.h"
