// Names applications the way a desktop does: through the desktop entry
// (.desktop file) that launched them, found from what their windows say.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

// What a window tells about the application that owns it, in X11's words;
// each window system fills in its own: the application id is
// _GTK_APPLICATION_ID, a Wayland app id or a compositor's desktop file name,
// the instance and class are WM_CLASS's two parts (a Wayland app id stands for
// both).
struct AppIdentityHints {
    std::string gtkApplicationId; // the application id, a desktop id without ".desktop"
    std::string wmInstance;       // WM_CLASS instance part
    std::string wmClass;          // WM_CLASS class part

    bool operator<(const AppIdentityHints& other) const {
        return std::tie(gtkApplicationId, wmInstance, wmClass) <
               std::tie(other.gtkApplicationId, other.wmInstance, other.wmClass);
    }
};

struct DesktopEntry {
    std::string id;   // the desktop id without ".desktop"
    std::string name; // its localized Name
};

// The installed desktop entries, as the matching below asks for them.
class DesktopEntryCatalog {
public:
    virtual ~DesktopEntryCatalog() = default;
    // The Name of the entry with that desktop id ("foo.desktop"), nullopt when
    // there is no such (visible) entry.
    virtual std::optional<std::string> nameForDesktopId(const std::string& desktopId) = 0;
    // The desktop id of an entry whose StartupWMClass is exactly that text.
    virtual std::optional<std::string> desktopIdForStartupWMClass(const std::string& wmClass) = 0;
};

// The entries of this system (GIO), for the life of the process.
DesktopEntryCatalog& systemDesktopEntries();

// The GTK application id, then StartupWMClass against the WM_CLASS instance
// and class, then the instance and class (as given, then in lower case, spaces
// as dashes) taken as desktop ids.
std::optional<DesktopEntry> matchDesktopEntry(const AppIdentityHints& hints, DesktopEntryCatalog& catalog);

struct ApplicationNaming {
    std::optional<std::string> localizedName;
    std::optional<std::string> bundleIdentifier;
};

// Names applications for one desktop query; lookups are kept for that query
// only, so the next one sees the system afresh.
class ApplicationNamer {
public:
    explicit ApplicationNamer(DesktopEntryCatalog& catalog = systemDesktopEntries()) : catalog_(catalog) {}

    // The desktop entry's Name and id; without an entry the WM_CLASS class,
    // else the process's command name, and no bundle identifier.
    ApplicationNaming name(const AppIdentityHints& hints, int32_t pid);

private:
    DesktopEntryCatalog& catalog_;
    std::map<AppIdentityHints, std::optional<DesktopEntry>> entries_;
};

// /proc/PID/comm without its line break; nullopt when the process is gone.
std::optional<std::string> processCommandName(int32_t pid);
