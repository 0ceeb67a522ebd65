// The children of an accessible, listed into the snapshot's reads in as few
// calls as the toolkit allows: a few in one GetChildren, a long list a page
// of one collection query at a time as the walks reach it, else one call per
// child.
#pragma once

#include "util/gobject_ptr.h"

#include <atspi/atspi.h>

// The child at `index`; nullptr when it cannot be read.
GObjectPtr<AtspiAccessible> atspiChildAt(AtspiAccessible* accessible, int index);
