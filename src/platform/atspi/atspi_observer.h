// The accessibility observer on AT-SPI: event listeners on the accessibility
// bus, delivered on the GLib main context, filtered to the bound application
// (with the processes embedded in it) and, for notifications registered on a
// window, to that window.
#pragma once

#include "platform/atspi/atspi_element.h"

#include <cstdint>
#include <optional>

std::unique_ptr<AXObserver> makeAtspiObserver(int32_t pid, std::shared_ptr<AtspiElement> application,
                                              AXObserverCallback callback);

// How many observed events the bus has delivered so far (any application's);
// nothing while the listener is not registered, when no event can be relied on.
std::optional<uint64_t> atspiObservedEventsSoFar();
