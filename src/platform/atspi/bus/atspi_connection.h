// libatspi's one connection to the accessibility bus: brought up on first
// use, and moved onto the bus the launcher names (org.a11y.Bus) when the one
// it was on goes away.
#pragma once

#include <dbus/dbus.h>

// Blocking calls wait at most this long for an application to answer.
constexpr int kAtspiCallTimeoutMs = 400;

// Brings AT-SPI up on first use; false when there is no accessibility bus,
// and while the bus is gone and no new one has been joined.
bool atspiReady();

// libatspi's connection; nullptr when atspiReady() would answer false.
DBusConnection* atspiBus();

// What a unit keeps of one bus (bus names, listeners, accessibles) is given
// up by `forget` before libatspi leaves that bus; `rejoin`, when given, runs
// once libatspi is on the new one. Returns true, for registering at start-up.
bool atspiOnBusChange(void (*forget)(), void (*rejoin)() = nullptr);
