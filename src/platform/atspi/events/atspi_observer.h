// The accessibility observer on AT-SPI: event listeners on the accessibility
// bus, delivered on the GLib main context, filtered to the bound application
// (with the processes embedded in it) and, for notifications registered on a
// window, to that window.
#pragma once

#include "platform/atspi/elements/atspi_element.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

std::unique_ptr<AXObserver> makeAtspiObserver(int32_t pid, std::shared_ptr<AtspiElement> application,
                                              AXObserverCallback callback);

// Focus events: a change of an element's focused state, announced with that
// element as the source. Nothing while the listener is not registered for
// all of them, when no event can be relied on.
//
// How many the bus has delivered so far, from any application.
std::optional<uint64_t> atspiFocusEventsSoFar();
// The sources (`atspiObjectName`) of those delivered after the first `mark`,
// oldest first; nothing when some of them are no longer kept.
std::optional<std::vector<std::string>> atspiFocusEventSourcesSince(uint64_t mark);

// The elements that last gained the focus, from any application, newest
// first; still held by the observer until the next focus events.
std::vector<AtspiAccessible*> atspiLatestFocusGains();
