// Searches for the focus, carried from one snapshot to the next. A toolkit
// announces every change of an element's focused state with an event from
// that element, which the observer listens to; while the only such events
// since a search came from the elements it found (or its root), its answer
// is still the toolkit's, once each of them is seen to hold the focus still.
// It spares a heartbeat, and an activation that only refocuses, the search
// of the whole tree.
#pragma once

#include "platform/atspi/elements/atspi_element.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The carried answer of the search `key` below `root`, nothing when there is
// none, the focus may have moved since, or this snapshot does not read each
// of its elements holding the focus still, below `root`.
std::optional<std::vector<std::shared_ptr<AtspiElement>>> atspiCarriedFocusSearch(const std::string& key,
                                                                                   AtspiAccessible* root);

// Carries what the search `key` below `root` found. `mark` is the count of
// focus events from before the search, so one delivered while it ran is
// weighed against its answer the next time.
void atspiCarryFocusSearch(const std::string& key, AtspiAccessible* root, KeptAccessibles found, uint64_t mark);

// The ancestors the last path up from `element` went through, nearest first,
// and what keeps them for the next snapshot: a path rarely changes, so its
// elements are read with the first one at once and then found read.
KeptAccessibles atspiCarriedAncestors(AtspiAccessible* element);
void atspiCarryAncestors(AtspiAccessible* element, KeptAccessibles ancestors);
