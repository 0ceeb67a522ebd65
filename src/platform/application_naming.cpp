#include "platform/application_naming.h"

#include "util/files.h"
#include "util/text.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";
// The kernel keeps command names under 16 bytes.
constexpr size_t kCommandNameLimit = 4096;

// Finding an entry by StartupWMClass means reading every installed entry
// (GIO has no index for it), and reading one entry for its Name costs about
// 50 us; with several window-list reads per snapshot that adds up. So the
// entries are read once per process, and again only after GIO reports that
// the installed applications changed; the result is the same as reading them
// afresh on every query.
class GioDesktopEntries final : public DesktopEntryCatalog {
public:
    std::optional<std::string> nameForDesktopId(const std::string& desktopId) override {
        return lookUp(nameById_, desktopId);
    }

    std::optional<std::string> desktopIdForStartupWMClass(const std::string& wmClass) override {
        return lookUp(idByStartupWMClass_, wmClass);
    }

private:
    static void markStale(GAppInfoMonitor*, gpointer self) { static_cast<GioDesktopEntries*>(self)->stale_ = true; }

    std::optional<std::string> lookUp(const std::map<std::string, std::string>& index, const std::string& key) {
        if (stale_)
            rebuild();
        auto it = index.find(key);
        if (it == index.end())
            return std::nullopt;
        return it->second;
    }

    void rebuild() {
        if (!monitor_) {
            monitor_ = g_app_info_monitor_get();
            g_signal_connect(monitor_, "changed", G_CALLBACK(markStale), this);
        }
        stale_ = false;
        nameById_.clear();
        idByStartupWMClass_.clear();
        GList* all = g_app_info_get_all();
        for (GList* item = all; item; item = item->next) {
            if (!G_IS_DESKTOP_APP_INFO(item->data))
                continue;
            auto* info = G_DESKTOP_APP_INFO(item->data);
            const char* id = g_app_info_get_id(G_APP_INFO(info));
            if (!id || g_desktop_app_info_get_is_hidden(info))
                continue;
            const char* name = g_app_info_get_name(G_APP_INFO(info));
            nameById_.emplace(id, name ? name : "");
            const char* wmClass = g_desktop_app_info_get_startup_wm_class(info);
            if (wmClass && *wmClass)
                idByStartupWMClass_.emplace(wmClass, id);
        }
        g_list_free_full(all, g_object_unref);
    }

    GAppInfoMonitor* monitor_ = nullptr; // kept for the life of the process
    bool stale_ = true;
    std::map<std::string, std::string> nameById_;
    std::map<std::string, std::string> idByStartupWMClass_;
};

std::string withoutDesktopSuffix(const std::string& desktopId) {
    if (desktopId.size() >= kDesktopSuffix.size() && desktopId.ends_with(kDesktopSuffix))
        return desktopId.substr(0, desktopId.size() - kDesktopSuffix.size());
    return desktopId;
}

// The spelling desktop ids usually have: lower case, dashes for spaces.
std::string desktopIdSpelling(const std::string& text) {
    std::string out = toLowerAscii(text);
    for (char& c : out) {
        if (c == ' ')
            c = '-';
    }
    return out;
}

std::optional<DesktopEntry> entryWithId(const std::string& desktopId, DesktopEntryCatalog& catalog) {
    // Window properties are any client's text; a desktop id is never a path.
    if (desktopId.empty() || desktopId.find('/') != std::string::npos)
        return std::nullopt;
    auto name = catalog.nameForDesktopId(desktopId);
    if (!name)
        return std::nullopt;
    return DesktopEntry{withoutDesktopSuffix(desktopId), *name};
}

} // namespace

DesktopEntryCatalog& systemDesktopEntries() {
    static GioDesktopEntries entries;
    return entries;
}

std::optional<DesktopEntry> matchDesktopEntry(const AppIdentityHints& hints, DesktopEntryCatalog& catalog) {
    if (!hints.gtkApplicationId.empty()) {
        if (auto entry = entryWithId(hints.gtkApplicationId + ".desktop", catalog))
            return entry;
    }
    for (const std::string* wmClass : {&hints.wmInstance, &hints.wmClass}) {
        if (wmClass->empty())
            continue;
        if (auto id = catalog.desktopIdForStartupWMClass(*wmClass)) {
            if (auto entry = entryWithId(*id, catalog))
                return entry;
        }
    }
    std::vector<std::string> tried;
    for (const std::string& candidate : {hints.wmInstance, hints.wmClass, desktopIdSpelling(hints.wmInstance),
                                         desktopIdSpelling(hints.wmClass)}) {
        if (candidate.empty() || std::find(tried.begin(), tried.end(), candidate) != tried.end())
            continue;
        tried.push_back(candidate);
        if (auto entry = entryWithId(candidate + ".desktop", catalog))
            return entry;
    }
    return std::nullopt;
}

ApplicationNaming ApplicationNamer::name(const AppIdentityHints& hints, int32_t pid) {
    auto [it, inserted] = entries_.try_emplace(hints);
    if (inserted)
        it->second = matchDesktopEntry(hints, catalog_);
    const std::optional<DesktopEntry>& entry = it->second;

    ApplicationNaming naming;
    if (entry) {
        naming.bundleIdentifier = entry->id;
        if (!entry->name.empty()) {
            naming.localizedName = entry->name;
            return naming;
        }
    }
    if (!hints.wmClass.empty())
        naming.localizedName = hints.wmClass;
    else
        naming.localizedName = processCommandName(pid);
    return naming;
}

std::optional<std::string> processCommandName(int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    auto comm = readWholeFile("/proc/" + std::to_string(pid) + "/comm", kCommandNameLimit);
    if (!comm)
        return std::nullopt;
    while (!comm->empty() && comm->back() == '\n')
        comm->pop_back();
    if (comm->empty() || !isValidUtf8(*comm))
        return std::nullopt;
    return comm;
}
