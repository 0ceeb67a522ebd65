// The first selection of an element's text, read once per snapshot; those of
// the other text fields the snapshot has met go out in the same round trip.
#pragma once

#include <atspi/atspi.h>

#include <optional>
#include <utility>

// Start and end offsets of the first selection of `accessible`'s text;
// nullopt without a text or when it cannot be read. With it are asked the
// selections of the snapshot's other unfocused text fields of its
// application (their role and states read, not hidden): a walk asks each of
// them next. A focused one is asked only where it is used: WebKit's web view
// now and then answered a field's whole text as selected while the focus
// passed to it.
std::optional<std::pair<int, int>> atspiSelection(AtspiAccessible* accessible);
