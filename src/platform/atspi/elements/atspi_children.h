// The children of an accessible, listed into the snapshot's reads in as few
// calls as the toolkit allows: a few in one GetChildren, a long list a page
// of one collection query at a time as the walks reach it, else one call per
// child.
#pragma once

#include "util/gobject_ptr.h"

#include <atspi/atspi.h>

#include <vector>

// The child at `index`; nullptr when it cannot be read.
GObjectPtr<AtspiAccessible> atspiChildAt(AtspiAccessible* accessible, int index);
// Whether the application answers, as atspiAnswersPropertiesCall tells, with
// its children listed in the same round trip.
bool atspiAnswersListingChildren(AtspiAccessible* application);
// What a snapshot reads of a window (atspiReadWindow), with its children
// listed in the same round trip.
void atspiReadWindowListingChildren(AtspiAccessible* window);
// Lists the children of each of `accessibles` not listed yet, those of the
// first one's application, in one round trip where one GetChildren each
// gives them all.
void atspiListChildren(const std::vector<AtspiAccessible*>& accessibles);
