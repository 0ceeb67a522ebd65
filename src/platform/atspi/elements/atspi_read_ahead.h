// What places the children a presented list is about to place, asked of the
// bus for several of them at once.
#pragma once

#include <atspi/atspi.h>

#include <vector>

// Whether `states` leave their element out of the presented tree (Chromium
// keeps every unused view in its tree); false for nullptr.
bool atspiHiddenByStates(AtspiStateSet* states);

// Reads into the snapshot the states of `accessibles` (those of the first
// one's application), and the role, name, description and child count of
// those the states leave shown. Both go out in one round trip, unless the
// application has been hiding many of the elements it lists: then the others
// follow the states, and a hidden element costs its states alone.
void atspiReadPlacementFacts(const std::vector<AtspiAccessible*>& accessibles);

// Whether the application of `accessible` has been hiding many of the
// elements it lists lately, as atspiReadPlacementFacts tells them.
bool atspiHidesManyLately(AtspiAccessible* accessible);
// Counts `count` elements of the application of `accessible` as hidden
// without their states read (a query of their parent's children left them
// out), so the tally goes on telling what the application hides.
void atspiCountHiddenUnread(AtspiAccessible* accessible, int count);
