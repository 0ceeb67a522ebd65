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

// The carried answer of the search `key`, nothing when there is none or the
// focus may have moved since. Of a whole answer, those that lost the focus
// since are left out.
std::optional<std::vector<std::shared_ptr<AtspiElement>>> atspiCarriedFocusSearch(const std::string& key);

// Carries what the search `key` below `root` found; `whole` when it found
// fewer than it asked for, so nothing else matched. `mark` is the count of
// focus events from before the search, so one delivered while it ran is
// weighed against its answer the next time.
void atspiCarryFocusSearch(const std::string& key, AtspiAccessible* root, KeptAccessibles found, bool whole,
                           uint64_t mark);

// The ancestors the last path up from `element` went through, nearest first,
// and what keeps them for the next snapshot: a path rarely changes, so its
// elements are read with the first one at once and then found read.
KeptAccessibles atspiCarriedAncestors(AtspiAccessible* element);
void atspiCarryAncestors(AtspiAccessible* element, KeptAccessibles ancestors);
