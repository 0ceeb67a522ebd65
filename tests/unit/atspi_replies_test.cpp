#include "platform/atspi/bus/atspi_replies.h"

#include "platform/atspi/bus/atspi_dbus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

DBusMessagePtr referencesAnswer(const std::vector<std::pair<const char*, const char*>>& references) {
    DBusMessagePtr reply = answer();
    DBusMessageIter top, array;
    dbus_message_iter_init_append(reply.get(), &top);
    dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "(so)", &array);
    for (const auto& [name, path] : references) {
        DBusMessageIter item;
        dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &item);
        dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &name);
        dbus_message_iter_append_basic(&item, DBUS_TYPE_OBJECT_PATH, &path);
        dbus_message_iter_close_container(&array, &item);
    }
    dbus_message_iter_close_container(&top, &array);
    return reply;
}

// What a GetChildren answer lists, read as "name path" each; nullopt when refused.
std::optional<std::vector<std::string>> references(DBusMessage* reply, size_t refuseAt = SIZE_MAX) {
    std::vector<std::string> seen;
    const bool ok = atspiEachReference(reply, [&](DBusMessageIter* reference) {
        if (seen.size() == refuseAt)
            return false;
        DBusMessageIter fields;
        dbus_message_iter_recurse(reference, &fields);
        const char* name = nullptr;
        const char* path = nullptr;
        dbus_message_iter_get_basic(&fields, &name);
        dbus_message_iter_next(&fields);
        dbus_message_iter_get_basic(&fields, &path);
        // A taker that moves on past its reference does not skip the next one.
        dbus_message_iter_next(reference);
        seen.push_back(std::string(name) + " " + path);
        return true;
    });
    if (!ok)
        return std::nullopt;
    return seen;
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

DBusMessagePtr intsAnswer(std::vector<dbus_int32_t> values) {
    DBusMessagePtr reply = answer();
    for (dbus_int32_t value : values)
        dbus_message_append_args(reply.get(), DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID);
    return reply;
}

DBusMessagePtr textAnswer(const char* text) {
    DBusMessagePtr reply = answer();
    dbus_message_append_args(reply.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    return reply;
}

TEST(AccessibleReplies, ATextIsOneString) {
    EXPECT_EQ(atspiParseText(textAnswer("alpha beta").get()), "alpha beta");
    EXPECT_EQ(atspiParseText(textAnswer("").get()), "");
    for (const auto& wrong : {intsAnswer({6, 10}), uintAnswer(6), errorAnswer(), answer()})
        EXPECT_FALSE(atspiParseText(wrong.get()));
    EXPECT_FALSE(atspiParseText(nullptr));
}

DBusMessagePtr variantAnswer(int type, const void* value) {
    const char signature[] = {static_cast<char>(type), '\0'};
    DBusMessagePtr reply = answer();
    DBusMessageIter top, variant;
    dbus_message_iter_init_append(reply.get(), &top);
    dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&top, &variant);
    return reply;
}

TEST(AccessibleReplies, AnIntegerPropertyIsOneVariantHoldingIt) {
    const dbus_int32_t count = 42, negative = -1;
    const dbus_uint32_t unsignedCount = 42;
    const char* text = "42";
    EXPECT_EQ(atspiParseIntProperty(variantAnswer(DBUS_TYPE_INT32, &count).get()), 42);
    EXPECT_EQ(atspiParseIntProperty(variantAnswer(DBUS_TYPE_INT32, &negative).get()), -1);
    for (const auto& wrong : {variantAnswer(DBUS_TYPE_UINT32, &unsignedCount), variantAnswer(DBUS_TYPE_STRING, &text),
                              intsAnswer({42}), errorAnswer(), answer()})
        EXPECT_FALSE(atspiParseIntProperty(wrong.get()));
    EXPECT_FALSE(atspiParseIntProperty(nullptr));
}

DBusMessagePtr extentsAnswer(std::vector<dbus_int32_t> values) {
    DBusMessagePtr reply = answer();
    DBusMessageIter top, box;
    dbus_message_iter_init_append(reply.get(), &top);
    dbus_message_iter_open_container(&top, DBUS_TYPE_STRUCT, nullptr, &box);
    for (dbus_int32_t value : values)
        dbus_message_iter_append_basic(&box, DBUS_TYPE_INT32, &value);
    dbus_message_iter_close_container(&top, &box);
    return reply;
}

TEST(AccessibleReplies, ExtentsArePositionThenSizeInOneStructure) {
    EXPECT_EQ(atspiParseExtents(extentsAnswer({10, -20, 640, 480}).get()),
              (std::array<int32_t, 4>{10, -20, 640, 480}));
    for (const auto& wrong : {extentsAnswer({10, 20, 640}), extentsAnswer({10, 20, 640, 480, 1}),
                              intsAnswer({10, 20, 640, 480}), errorAnswer(), answer()})
        EXPECT_FALSE(atspiParseExtents(wrong.get()));
    EXPECT_FALSE(atspiParseExtents(nullptr));
}

DBusMessagePtr attributesAnswer(const std::vector<std::pair<const char*, const char*>>& pairs) {
    DBusMessagePtr reply = answer();
    DBusMessageIter top, dictionary;
    dbus_message_iter_init_append(reply.get(), &top);
    dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "{ss}", &dictionary);
    for (const auto& [name, value] : pairs) {
        DBusMessageIter entry;
        dbus_message_iter_open_container(&dictionary, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &value);
        dbus_message_iter_close_container(&dictionary, &entry);
    }
    dbus_message_iter_close_container(&top, &dictionary);
    return reply;
}

TEST(AccessibleReplies, AttributesAreNamesWithTheirValues) {
    using Attributes = std::map<std::string, std::string>;
    EXPECT_EQ(atspiParseAttributes(attributesAnswer({{"xml-roles", "searchbox"}, {"tag", "input"}}).get()),
              (Attributes{{"tag", "input"}, {"xml-roles", "searchbox"}}));
    EXPECT_EQ(atspiParseAttributes(attributesAnswer({}).get()), Attributes());
    const char* text = "xml-roles";
    for (const auto& wrong : {variantAnswer(DBUS_TYPE_STRING, &text), wordsAnswer({1, 2}), errorAnswer(), answer()})
        EXPECT_FALSE(atspiParseAttributes(wrong.get()));
    EXPECT_FALSE(atspiParseAttributes(nullptr));
}

// Whatever an application answers, a text is kept up to its bound, cut
// before a character that would cross it.
TEST(AccessibleReplies, TextsAreKeptUpToTheirBound) {
    struct Case {
        const char* name;
        std::string sent;
        size_t bound;
        std::string kept;
    };
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    const std::vector<Case> cases = {
        {"at the bound", std::string(kAtspiMostNameBytes, 'a'), kAtspiMostNameBytes,
         std::string(kAtspiMostNameBytes, 'a')},
        {"one byte over", std::string(kAtspiMostNameBytes + 1, 'a'), kAtspiMostNameBytes,
         std::string(kAtspiMostNameBytes, 'a')},
        {"a character across it", std::string(kAtspiMostNameBytes - 1, 'a') + euro, kAtspiMostNameBytes,
         std::string(kAtspiMostNameBytes - 1, 'a')},
        {"a text's range, far over", std::string(10 * kAtspiMostTextBytes, 'b'), kAtspiMostTextBytes,
         std::string(kAtspiMostTextBytes, 'b')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(atspiBoundedText(c.sent.c_str(), c.bound), c.kept) << c.name;
        if (c.bound == kAtspiMostTextBytes) {
            EXPECT_EQ(atspiParseText(textAnswer(c.sent.c_str()).get()), c.kept) << c.name;
        }
    }
    EXPECT_EQ(atspiBoundedText(nullptr, kAtspiMostNameBytes), "");
}

TEST(AccessibleReplies, AttributesAreKeptUpToTheirBounds) {
    std::vector<std::string> names;
    for (size_t i = 0; i < 2 * kAtspiMostAttributes; ++i)
        names.push_back("name-" + std::to_string(i));
    const std::string longValue(2 * kAtspiMostTextBytes, 'v');
    std::vector<std::pair<const char*, const char*>> pairs;
    for (const auto& name : names)
        pairs.emplace_back(name.c_str(), longValue.c_str());
    auto attributes = atspiParseAttributes(attributesAnswer(pairs).get());
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->size(), kAtspiMostAttributes);
    EXPECT_EQ(attributes->begin()->second, std::string(kAtspiMostTextBytes, 'v'));
    // A long document address still comes whole.
    const std::string address = "https://example.org/?q=" + std::string(3 * kAtspiMostNameBytes, 'q');
    auto document = atspiParseAttributes(attributesAnswer({{"DocURL", address.c_str()}}).get());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->at("DocURL"), address);
}

TEST(AccessibleReplies, ChildrenAreObjectReferencesInOrder) {
    auto listed = referencesAnswer({{":1.2", "/a/1"}, {":1.2", "/a/2"}, {":1.3", "/b"}});
    EXPECT_EQ(references(listed.get()), (std::vector<std::string>{":1.2 /a/1", ":1.2 /a/2", ":1.3 /b"}));
    EXPECT_EQ(references(referencesAnswer({}).get()), std::vector<std::string>());
    EXPECT_FALSE(references(listed.get(), 1));
    EXPECT_FALSE(references(wordsAnswer({1, 2}).get()));
    EXPECT_FALSE(references(errorAnswer().get()));
    EXPECT_FALSE(references(answer().get()));
    EXPECT_FALSE(references(nullptr));
}

} // namespace
