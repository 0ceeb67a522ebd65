#include "platform/wlroots/wlroots_window_rules.h"

#include <gtest/gtest.h>

namespace {

SwayView swayView(int64_t id, int32_t pid, const std::string& appId, const std::string& title, bool focused = false) {
    SwayView v;
    v.conId = id;
    v.pid = pid;
    v.appId = appId;
    v.title = title;
    v.focused = focused;
    v.visible = true;
    return v;
}

ForeignToplevel toplevel(uint64_t serial, const std::string& appId, const std::string& title, bool activated) {
    return ForeignToplevel{serial, title, appId, activated};
}

TEST(WlrootsWindowRules, TheViewOfAToplevelIsTheOneShowingItsAppAndTitle) {
    struct Case {
        const char* what;
        std::vector<SwayView> views;
        std::optional<int64_t> view;
    } cases[] = {
        {"the focused one of two with the same title",
         {swayView(1, 10, "foot", "shell"), swayView(2, 11, "foot", "shell", true)}, 2},
        {"the front-most one of the same title when another app has the focus",
         {swayView(1, 10, "foot", "other", true), swayView(2, 11, "foot", "shell"), swayView(3, 12, "foot", "shell")},
         2},
        {"the focused view of the app when its title changed in between",
         {swayView(1, 10, "foot", "older title", true), swayView(2, 11, "gedit", "shell")}, 1},
        {"same title but another app is not it", {swayView(1, 10, "gedit", "shell", true)}, std::nullopt},
        {"no views", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto found = viewShowingToplevel(toplevel(1, "foot", "shell", true), c.views);
        EXPECT_EQ(found ? std::optional(found->conId) : std::nullopt, c.view);
    }
}

TEST(WlrootsWindowRules, TheFrontKeyFollowsTheActivatedToplevelAndItsTitle) {
    std::vector<ForeignToplevel> toplevels = {toplevel(1, "foot", "one", false), toplevel(2, "foot", "two", true)};
    auto front = frontWindowKey(toplevels);
    ASSERT_TRUE(front);
    EXPECT_EQ(*front, (FrontWindowKey{2, "two"}));

    toplevels[1].title = "two, renamed";
    EXPECT_NE(frontWindowKey(toplevels), front);
    // A background window's title is no change of the front.
    toplevels[1].title = "two";
    toplevels[0].title = "one, renamed";
    EXPECT_EQ(frontWindowKey(toplevels), front);

    toplevels[1].activated = false;
    EXPECT_FALSE(frontWindowKey(toplevels));
}

TEST(WlrootsWindowRules, AnApplicationEndsWithItsLastWindow) {
    const ForeignToplevel closed = toplevel(1, "foot", "closed", false);
    EXPECT_TRUE(lastToplevelOfApp(closed, {toplevel(2, "gedit", "doc", true)}));
    EXPECT_FALSE(lastToplevelOfApp(closed, {toplevel(2, "foot", "another", true)}));
    // The closed one itself, if still listed, does not keep its app alive.
    EXPECT_TRUE(lastToplevelOfApp(closed, {closed}));

    EXPECT_TRUE(lastViewOfProcess(10, {swayView(1, 11, "foot", "x")}));
    EXPECT_FALSE(lastViewOfProcess(10, {swayView(1, 11, "foot", "x"), swayView(2, 10, "foot", "y")}));
}

TEST(WlrootsWindowRules, EveryWindowEventButARetitlingChangesTheFront) {
    auto event = [](const std::string& change) {
        return R"({"change":")" + change + R"(","container":{"id":7,"type":"con","pid":70,"app_id":"foot",)"
               R"("name":"shell","focused":true,"nodes":[],"floating_nodes":[]}})";
    };
    struct Case {
        const char* what;
        std::vector<std::string> events;
        bool changes;
    } cases[] = {
        {"nothing waiting", {}, false},
        {"a retitling", {event("title")}, false},
        {"two retitlings", {event("title"), event("title")}, false},
        {"a focus change", {event("focus")}, true},
        {"a retitling, then a focus change", {event("title"), event("focus")}, true},
        {"a window closed", {event("close")}, true},
        {"an event without a window", {R"({"change":"focus"})"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(swayEventsChangeTheFront(c.events), c.changes) << c.what;
}

} // namespace
