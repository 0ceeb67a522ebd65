// Answers of the accessible interface, read straight from the bus.
#include "platform/atspi/bus/atspi_replies.h"

#include "util/text.h"

#include <cstring>
#include <string_view>

namespace {

bool isAnswer(DBusMessage* reply, DBusMessageIter* top) {
    return reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
           dbus_message_iter_init(reply, top);
}

} // namespace

std::string atspiBoundedText(const char* text, size_t most) {
    if (!text)
        return {};
    const std::string_view whole(text, strnlen(text, most + 1));
    if (whole.size() <= most)
        return std::string(whole);
    return std::string(withoutCutCharacter(whole.substr(0, most)));
}

std::optional<uint64_t> atspiParseStates(DBusMessage* reply) {
    DBusMessageIter top;
    if (!isAnswer(reply, &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&top) != DBUS_TYPE_UINT32)
        return std::nullopt;
    DBusMessageIter words;
    dbus_message_iter_recurse(&top, &words);
    uint64_t states = 0;
    int count = 0;
    for (; dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32; dbus_message_iter_next(&words), ++count) {
        if (count == 2)
            return std::nullopt;
        dbus_uint32_t word = 0;
        dbus_message_iter_get_basic(&words, &word);
        states |= static_cast<uint64_t>(word) << (32 * count);
    }
    if (count != 2)
        return std::nullopt;
    return states;
}

std::optional<uint32_t> atspiParseRole(DBusMessage* reply) {
    DBusMessageIter top;
    if (!isAnswer(reply, &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_UINT32)
        return std::nullopt;
    dbus_uint32_t role = 0;
    dbus_message_iter_get_basic(&top, &role);
    return role;
}

std::optional<int32_t> atspiParseIntProperty(DBusMessage* reply) {
    DBusMessageIter top, variant;
    if (!isAnswer(reply, &top) || !dbus_message_has_signature(reply, "v"))
        return std::nullopt;
    dbus_message_iter_recurse(&top, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_INT32)
        return std::nullopt;
    dbus_int32_t value = 0;
    dbus_message_iter_get_basic(&variant, &value);
    return value;
}

std::optional<std::string> atspiParseText(DBusMessage* reply) {
    DBusMessageIter top;
    if (!isAnswer(reply, &top) || !dbus_message_has_signature(reply, "s"))
        return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&top, &text);
    return atspiBoundedText(text, kAtspiMostTextBytes);
}

std::optional<std::map<std::string, std::string>> atspiParseAttributes(DBusMessage* reply) {
    DBusMessageIter top, entries;
    if (!isAnswer(reply, &top) || !dbus_message_has_signature(reply, "a{ss}"))
        return std::nullopt;
    std::map<std::string, std::string> attributes;
    for (dbus_message_iter_recurse(&top, &entries);
         dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY && attributes.size() < kAtspiMostAttributes;
         dbus_message_iter_next(&entries)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const char* name = nullptr;
        const char* value = nullptr;
        dbus_message_iter_get_basic(&entry, &name);
        dbus_message_iter_next(&entry);
        dbus_message_iter_get_basic(&entry, &value);
        attributes[atspiBoundedText(name, kAtspiMostNameBytes)] = atspiBoundedText(value, kAtspiMostTextBytes);
    }
    return attributes;
}

std::optional<std::array<int32_t, 4>> atspiParseExtents(DBusMessage* reply) {
    DBusMessageIter top;
    if (!isAnswer(reply, &top) || !dbus_message_has_signature(reply, "(iiii)"))
        return std::nullopt;
    DBusMessageIter field;
    dbus_message_iter_recurse(&top, &field);
    std::array<int32_t, 4> extents{};
    for (auto& value : extents) {
        dbus_message_iter_get_basic(&field, &value);
        dbus_message_iter_next(&field);
    }
    return extents;
}

bool atspiEachReference(DBusMessage* reply, const std::function<bool(DBusMessageIter*)>& take) {
    DBusMessageIter top;
    if (!isAnswer(reply, &top) || !dbus_message_has_signature(reply, "a(so)"))
        return false;
    DBusMessageIter items;
    dbus_message_iter_recurse(&top, &items);
    for (; dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&items)) {
        // A copy: the taker may move on past the reference or not.
        DBusMessageIter reference = items;
        if (!take(&reference))
            return false;
    }
    return true;
}
