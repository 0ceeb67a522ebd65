// How far down an element's scroll pane is scrolled, as its scroll bar tells.
#pragma once

#include <atspi/atspi.h>

#include <optional>

// How far down the scroll pane that holds `list` (itself, or through a
// viewport) is scrolled, from 0 to 1, by its vertical scroll bar; read once
// per snapshot. Nullopt when no such bar tells, or its answer is no number
// or its range none.
std::optional<double> atspiScrolledDown(AtspiAccessible* list);
