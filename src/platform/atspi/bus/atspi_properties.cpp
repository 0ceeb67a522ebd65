// The one GetAll that gives an accessible's name, description and child count.
#include "platform/atspi/bus/atspi_properties.h"

#include "platform/atspi/bus/atspi_replies.h"

#include <cstring>

namespace {

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";

std::optional<std::string> textIn(DBusMessageIter* variant) {
    if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_STRING)
        return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(variant, &text);
    return atspiBoundedText(text, kAtspiMostNameBytes);
}

std::optional<int> countIn(DBusMessageIter* variant) {
    if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_INT32)
        return std::nullopt;
    dbus_int32_t count = -1;
    dbus_message_iter_get_basic(variant, &count);
    if (count < 0)
        return std::nullopt;
    return count;
}

// Calls `take(key, value)` for each entry of a GetAll reply (an a{sv}), the
// value an iterator inside its variant, until it answers true; false when
// the reply is not one.
template <typename Take>
bool eachEntry(DBusMessage* reply, Take&& take) {
    DBusMessageIter top;
    if (!reply || !dbus_message_iter_init(reply, &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&top) != DBUS_TYPE_DICT_ENTRY)
        return false;
    DBusMessageIter entries;
    dbus_message_iter_recurse(&top, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        if (!key || !dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        DBusMessageIter variant;
        dbus_message_iter_recurse(&entry, &variant);
        if (take(key, variant))
            break;
    }
    return true;
}

} // namespace

std::optional<AtspiProperties> atspiParseProperties(DBusMessage* reply) {
    AtspiProperties properties;
    const bool parsed = eachEntry(reply, [&](const char* key, DBusMessageIter& variant) {
        if (std::strcmp(key, "Name") == 0)
            properties.name = textIn(&variant);
        else if (std::strcmp(key, "Description") == 0)
            properties.description = textIn(&variant);
        else if (std::strcmp(key, "ChildCount") == 0)
            properties.childCount = countIn(&variant);
        return false;
    });
    if (!parsed)
        return std::nullopt;
    return properties;
}

bool atspiFindProperty(DBusMessage* reply, const char* key, DBusMessageIter* value) {
    bool found = false;
    eachEntry(reply, [&](const char* entryKey, DBusMessageIter& variant) {
        found = std::strcmp(entryKey, key) == 0;
        if (found)
            *value = variant;
        return found;
    });
    return found;
}

DBusMessagePtr atspiPropertiesCall(const char* busName, const char* path) {
    DBusMessagePtr ask(dbus_message_new_method_call(busName, path, "org.freedesktop.DBus.Properties", "GetAll"));
    if (!ask || !dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &kAccessibleInterface, DBUS_TYPE_INVALID))
        return nullptr;
    return ask;
}
