#include "platform/atspi/bus/atspi_properties.h"

#include "platform/atspi/bus/atspi_dbus.h"
#include "platform/atspi/bus/atspi_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using Value = std::variant<const char*, dbus_int32_t, dbus_uint32_t>;
struct Entry {
    const char* key;
    Value value;
};

void appendVariant(DBusMessageIter* entry, const Value& value) {
    DBusMessageIter variant;
    if (auto* text = std::get_if<const char*>(&value)) {
        dbus_message_iter_open_container(entry, DBUS_TYPE_VARIANT, "s", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, text);
    } else if (auto* count = std::get_if<dbus_int32_t>(&value)) {
        dbus_message_iter_open_container(entry, DBUS_TYPE_VARIANT, "i", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, count);
    } else {
        dbus_message_iter_open_container(entry, DBUS_TYPE_VARIANT, "u", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &std::get<dbus_uint32_t>(value));
    }
    dbus_message_iter_close_container(entry, &variant);
}

// A reply as a toolkit would send it: an a{sv} of the given entries.
DBusMessagePtr replyWith(const std::vector<Entry>& entries) {
    DBusMessagePtr reply(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    DBusMessageIter top, array;
    dbus_message_iter_init_append(reply.get(), &top);
    dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "{sv}", &array);
    for (const auto& [key, value] : entries) {
        DBusMessageIter entry;
        dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        appendVariant(&entry, value);
        dbus_message_iter_close_container(&array, &entry);
    }
    dbus_message_iter_close_container(&top, &array);
    return reply;
}

TEST(AccessibleProperties, ReadsWhatTheReplyHoldsAndLeavesTheRestAbsent) {
    auto all = atspiParseProperties(
        replyWith({{"Name", "Save"}, {"Description", ""}, {"ChildCount", 3}, {"Locale", "en_US"}}).get());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->name, "Save");
    EXPECT_EQ(all->description, "");
    EXPECT_EQ(all->childCount, 3);

    // Wrong types and impossible counts are not values; they are asked again on their own.
    auto odd = atspiParseProperties(
        replyWith({{"Name", dbus_int32_t{7}}, {"Description", "Tip"}, {"ChildCount", dbus_int32_t{-1}}}).get());
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->name);
    EXPECT_EQ(odd->description, "Tip");
    EXPECT_FALSE(odd->childCount);
    auto unsignedCount = atspiParseProperties(replyWith({{"ChildCount", dbus_uint32_t{2}}}).get());
    ASSERT_TRUE(unsignedCount);
    EXPECT_FALSE(unsignedCount->childCount);

    auto empty = atspiParseProperties(replyWith({}).get());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->name || empty->description || empty->childCount);
}

TEST(AccessibleProperties, AReplyThatIsNoPropertyListIsRefused) {
    DBusMessagePtr none(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    EXPECT_FALSE(atspiParseProperties(none.get()));
    DBusMessagePtr text(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    const char* name = "Save";
    dbus_message_append_args(text.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    EXPECT_FALSE(atspiParseProperties(text.get()));
    DBusMessagePtr strings(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    const char* items[] = {"Name", "Save"};
    const char** list = items;
    dbus_message_append_args(strings.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, 2, DBUS_TYPE_INVALID);
    EXPECT_FALSE(atspiParseProperties(strings.get()));
    EXPECT_FALSE(atspiParseProperties(nullptr));
}

TEST(AccessibleProperties, FindsOneEntryInsideItsVariant) {
    auto reply = replyWith({{"Name", "Save"}, {"ChildCount", 3}, {"Locale", "en_US"}});
    DBusMessageIter value;
    ASSERT_TRUE(atspiFindProperty(reply.get(), "ChildCount", &value));
    ASSERT_EQ(dbus_message_iter_get_arg_type(&value), DBUS_TYPE_INT32);
    dbus_int32_t count = 0;
    dbus_message_iter_get_basic(&value, &count);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(atspiFindProperty(reply.get(), "Parent", &value));
    EXPECT_FALSE(atspiFindProperty(replyWith({}).get(), "Name", &value));
    DBusMessagePtr none(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    EXPECT_FALSE(atspiFindProperty(none.get(), "Name", &value));
}

TEST(AccessibleProperties, ANameOrDescriptionIsKeptUpToItsBound) {
    const std::string sent(8 * kAtspiMostNameBytes, 'n');
    auto reply = replyWith({{"Name", sent.c_str()}, {"Description", sent.c_str()}});
    auto properties = atspiParseProperties(reply.get());
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->name, std::string(kAtspiMostNameBytes, 'n'));
    EXPECT_EQ(properties->description, std::string(kAtspiMostNameBytes, 'n'));
}

} // namespace
