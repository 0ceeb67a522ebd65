// The login manager on the system bus.
#pragma once

#include <gio/gio.h>

#include <string>

inline constexpr const char* kLogindBusName = "org.freedesktop.login1";
inline constexpr const char* kLogindManagerPath = "/org/freedesktop/login1";
inline constexpr const char* kLogindManagerInterface = "org.freedesktop.login1.Manager";
inline constexpr const char* kLogindSessionInterface = "org.freedesktop.login1.Session";

// The shared system bus connection, or nullptr when there is none.
GDBusConnection* logindSystemBus();
// Object path of the session this process belongs to ($XDG_SESSION_ID, else
// by pid); "" when logind does not know one.
std::string ownLogindSessionPath();

// A delay inhibitor lock: logind holds back `what` (e.g. "shutdown") until
// the returned descriptor is closed or its delay runs out. -1 when none was
// granted.
int takeLogindDelayInhibitor(const char* what, const char* who, const char* why);
