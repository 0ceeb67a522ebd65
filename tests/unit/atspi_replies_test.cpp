#include "platform/atspi/atspi_replies.h"

#include "platform/atspi/atspi_dbus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

DBusMessagePtr answer() { return DBusMessagePtr(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN)); }

DBusMessagePtr wordsAnswer(std::vector<dbus_uint32_t> words) {
    DBusMessagePtr reply = answer();
    const dbus_uint32_t* data = words.data();
    dbus_message_append_args(reply.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &data, static_cast<int>(words.size()),
                             DBUS_TYPE_INVALID);
    return reply;
}

DBusMessagePtr errorAnswer() {
    DBusMessagePtr reply(dbus_message_new(DBUS_MESSAGE_TYPE_ERROR));
    dbus_message_set_error_name(reply.get(), DBUS_ERROR_UNKNOWN_OBJECT);
    return reply;
}

DBusMessagePtr uintAnswer(dbus_uint32_t value) {
    DBusMessagePtr reply = answer();
    dbus_message_append_args(reply.get(), DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
    return reply;
}

TEST(AccessibleReplies, StatesAreTwoWordsWithTheHighWordSecond) {
    // Bit 30 of the first word and bit 2 of the second: states 30 and 34.
    auto states = atspiParseStates(wordsAnswer({1u << 30, 1u << 2}).get());
    ASSERT_TRUE(states);
    EXPECT_EQ(*states, (uint64_t{1} << 30) | (uint64_t{1} << 34));
    EXPECT_EQ(atspiParseStates(wordsAnswer({0, 0}).get()), uint64_t{0});

    // Anything else is no state set: it is read again the usual way.
    EXPECT_FALSE(atspiParseStates(wordsAnswer({1}).get()));
    EXPECT_FALSE(atspiParseStates(wordsAnswer({1, 2, 3}).get()));
    EXPECT_FALSE(atspiParseStates(uintAnswer(5).get()));
    EXPECT_FALSE(atspiParseStates(errorAnswer().get()));
    EXPECT_FALSE(atspiParseStates(nullptr));
}

TEST(AccessibleReplies, ARoleIsOneUnsignedNumber) {
    EXPECT_EQ(atspiParseRole(uintAnswer(62).get()), 62u);
    EXPECT_FALSE(atspiParseRole(wordsAnswer({62, 0}).get()));
    EXPECT_FALSE(atspiParseRole(errorAnswer().get()));
    EXPECT_FALSE(atspiParseRole(answer().get()));
    EXPECT_FALSE(atspiParseRole(nullptr));
}

} // namespace
