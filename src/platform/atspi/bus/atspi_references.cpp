// Object references in answers, made into the accessibles they name.
#include "platform/atspi/bus/atspi_references.h"

#include "platform/atspi/bus/atspi_connection.h"

#include <map>
#include <string_view>

namespace {

constexpr std::string_view kNullPath = "/org/a11y/atspi/null";
constexpr std::string_view kRootPath = "/org/a11y/atspi/accessible/root";

// Past that many applications met, they are met again from scratch.
constexpr size_t kApplicationsKept = 256;

// Bus name -> the application libatspi keeps for it, as met in accessibles
// (unique names are never reused).
std::map<std::string, GObjectPtr<AtspiApplication>>& applicationsMet() {
    static auto* met = new std::map<std::string, GObjectPtr<AtspiApplication>>;
    return *met;
}

// Bus names are handed out again on a new bus.
[[maybe_unused]] const bool g_forgets_names = atspiOnBusChange([] { applicationsMet().clear(); });

void meet(AtspiAccessible* accessible) {
    AtspiObject* object = accessible ? ATSPI_OBJECT(accessible) : nullptr;
    if (!object || !object->app || !object->app->bus_name)
        return;
    auto& met = applicationsMet();
    if (met.size() >= kApplicationsKept && !met.contains(object->app->bus_name))
        met.clear();
    met.try_emplace(object->app->bus_name, static_cast<AtspiApplication*>(g_object_ref(object->app)));
}

AtspiApplication* applicationNamed(const std::string& busName, AtspiAccessible* near) {
    meet(near);
    auto& met = applicationsMet();
    auto it = met.find(busName);
    return it == met.end() ? nullptr : it->second.get();
}

GObjectPtr<AtspiAccessible> newReference(AtspiAccessible* accessible) {
    return GObjectPtr<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
}

// An accessible for `path` in `application`, kept in the application's
// table of accessibles by path as libatspi keeps those it makes itself
// (the table owns a copy of the path and a reference).
GObjectPtr<AtspiAccessible> madeFor(AtspiApplication* application, const std::string& path) {
    auto* accessible = static_cast<AtspiAccessible*>(g_object_new(ATSPI_TYPE_ACCESSIBLE, nullptr));
    if (!accessible)
        return nullptr;
    ATSPI_OBJECT(accessible)->app = static_cast<AtspiApplication*>(g_object_ref(application));
    ATSPI_OBJECT(accessible)->path = g_strdup(path.c_str());
    g_hash_table_insert(application->hash, g_strdup(path.c_str()), g_object_ref(accessible));
    return GObjectPtr<AtspiAccessible>(accessible);
}

} // namespace

std::optional<AtspiReference> atspiReadReference(DBusMessageIter* at) {
    if (!at || dbus_message_iter_get_arg_type(at) != DBUS_TYPE_STRUCT)
        return std::nullopt;
    DBusMessageIter fields;
    dbus_message_iter_recurse(at, &fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING)
        return std::nullopt;
    const char* busName = nullptr;
    dbus_message_iter_get_basic(&fields, &busName);
    dbus_message_iter_next(&fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH)
        return std::nullopt;
    const char* path = nullptr;
    dbus_message_iter_get_basic(&fields, &path);
    dbus_message_iter_next(at);
    return AtspiReference{busName ? busName : "", path ? path : ""};
}

bool atspiIsNullReference(const AtspiReference& reference) { return reference.path == kNullPath; }

std::optional<GObjectPtr<AtspiAccessible>> atspiAccessibleOf(const AtspiReference& reference,
                                                             AtspiAccessible* near) {
    if (atspiIsNullReference(reference))
        return GObjectPtr<AtspiAccessible>();
    AtspiApplication* application = applicationNamed(reference.busName, near);
    if (!application || !application->hash)
        return std::nullopt;
    // libatspi keeps an application's root apart, with the desktop as its parent.
    if (reference.path == kRootPath) {
        if (!application->root)
            return std::nullopt;
        return newReference(application->root);
    }
    if (auto* known = static_cast<AtspiAccessible*>(g_hash_table_lookup(application->hash, reference.path.c_str())))
        return newReference(known);
    auto made = madeFor(application, reference.path);
    if (!made)
        return std::nullopt;
    return made;
}
