// What an application's toolkit is, as far as the way to search it goes.
#pragma once

#include <atspi/atspi.h>

// True for an application whose toolkit answers a search below an element
// (a collection query) by asking each container for its children one index
// at a time, where each ask goes through all of the container's children:
// GTK 2 and 3 through ATK. Its search costs the square of a long list's
// length. Asked of the application once; false when it cannot be told.
bool atspiSearchCostsSquareOfLists(AtspiAccessible* accessible);
// True for an application whose toolkit clears the showing state of a
// viewport scrolled away from its start, while the children in view still
// show: GTK 2 and 3 through ATK, which take such a viewport's place off the
// screen. Asked of the application once, as above.
bool atspiHidesScrolledViewports(AtspiAccessible* accessible);
