// Which children of a long list may show, asked of the toolkit's collection
// in one round trip instead of each child's states: a browser's page lists
// every paragraph and item, and shows a few dozen of them.
#pragma once

#include <atspi/atspi.h>

#include <vector>

// Asks which children of `parent` show, and which are neither visible nor
// showing (those its states may still leave shown), once per snapshot, for
// a list of more than a page of children in an application that has been
// hiding many of the elements it lists. The answer is taken only once the
// states of all it named and of `firstChildren`, read in the same snapshot,
// agree with it.
void atspiAskWhichChildrenMayShow(AtspiAccessible* parent, const std::vector<AtspiAccessible*>& firstChildren);

// True when this snapshot's answer for `parent` left `child` out: its states
// (visible, not showing) hide it. False without such an answer, and for a
// child that another process serves.
bool atspiLeftOutAsHidden(AtspiAccessible* parent, AtspiAccessible* child);
