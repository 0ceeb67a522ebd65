// KWin's scripting interface on the session bus (org.kde.KWin, /Scripting):
// loading, running and unloading a script. Every call waits a short bound; an
// answer that does not come within it counts as no answer.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

constexpr const char* kKWinBusName = "org.kde.KWin";
constexpr int kKWinCallTimeoutMs = 500;

// The unique name that owns org.kde.KWin; "" when nobody does or the bus
// does not answer.
std::string kwinBusOwner(GDBusConnection* bus);

// Whether KWin has a script of that plugin name loaded; nullopt when the
// scripting interface does not answer.
std::optional<bool> kwinScriptLoaded(GDBusConnection* bus, const std::string& pluginName);

// Loads the script file under that plugin name and runs it; false when KWin
// refused it or did not answer.
bool kwinLoadAndRunScript(GDBusConnection* bus, const std::string& path, const std::string& pluginName);

// True when KWin unloaded it.
bool kwinUnloadScript(GDBusConnection* bus, const std::string& pluginName);
