#include "capture/front_window.h"
#include "support/memory_desktop.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr int32_t kPid = 101;

class FrontWindowTest : public ::testing::Test {
protected:
    void install(const Json& description) {
        desktop_ = std::make_unique<MemoryDesktop>(description);
        setDesktopInspection(desktop_.get());
        resetWindowNumberLookupForTesting();
    }
    void TearDown() override {
        setDesktopInspection(nullptr);
        resetWindowNumberLookupForTesting();
    }
    MemoryDesktop& desktop() { return *desktop_; }

    // One application whose front window sits at (100, 50) sized 800 x 600.
    static Json appWithWindow(Json window = Json::object()) {
        window["id"] = "w";
        if (!window.contains("AXPosition"))
            window["AXPosition"] = {100, 50};
        if (!window.contains("AXSize"))
            window["AXSize"] = {800, 600};
        return Json{{"pid", kPid},
                    {"name", "Mail"},
                    {"element", {{"id", "app"}, {"AXMainWindow", {{"ref", "w"}}}, {"AXWindows", Json::array({window})}}}};
    }

private:
    std::unique_ptr<MemoryDesktop> desktop_;
};

Json entry(int64_t number, std::vector<double> bounds, int64_t pid = kPid, std::optional<int64_t> layer = 0,
           const std::string& owner = "Mail") {
    Json e{{"pid", pid}, {"number", number}, {"owner", owner}, {"bounds", bounds}};
    if (layer)
        e["layer"] = *layer;
    return e;
}

TEST_F(FrontWindowTest, CopyFrontWindowPrefersMainThenFocusedThenFirstListed) {
    struct Case {
        const char* name;
        Json app;
        std::string expected;
    } cases[] = {
        {"main window", {{"AXMainWindow", {{"ref", "a"}}}, {"AXFocusedWindow", {{"ref", "b"}}}}, "a"},
        {"main read fails", {{"AXMainWindow", {{"ref", "a"}}}, {"AXFocusedWindow", {{"ref", "b"}}}, {"fail", Json::array({"AXMainWindow"})}},
         "b"},
        {"only the list", Json::object(), "a"},
        {"empty list", {{"has_windows", true}}, ""},
        {"list read fails", {{"fail", Json::array({"AXWindows"})}}, ""},
    };
    for (auto& c : cases) {
        Json app = c.app;
        app["id"] = "app";
        if (std::string(c.name) != "empty list")
            app["AXWindows"] = Json::array({{{"id", "a"}}, {{"id", "b"}}});
        install({{"apps", Json::array({{{"pid", kPid}, {"element", app}}})}});
        AXRef window = copyFrontWindow(desktop().axCreateApplication(kPid));
        EXPECT_EQ(MemoryDesktop::elementId(window), c.expected) << c.name;
    }
}

TEST_F(FrontWindowTest, FrameMatchAllowsTwoPointsInEachValueButNotTwoAndAHalf) {
    struct Case {
        double dx, dy, dw, dh;
        bool matches;
    } cases[] = {
        {0, 0, 0, 0, true},    {2, 0, 0, 2, true},    {-2, -2, -2, -2, true}, {2.5, 0, 0, 0, false},
        {0, 2.5, 0, 0, false}, {0, 0, 2.5, 0, false}, {0, 0, 0, -2.5, false},
    };
    for (const auto& c : cases) {
        install({{"apps", Json::array({appWithWindow()})},
                 {"windows", Json::array({entry(7, {100 + c.dx, 50 + c.dy, 800 + c.dw, 600 + c.dh})})}});
        AXRef window = desktop().elementById(kPid, "w");
        EXPECT_EQ(cgWindowMatchingAXFrame(kPid, window), c.matches ? 7u : 0u)
            << c.dx << " " << c.dy << " " << c.dw << " " << c.dh;
    }
}

TEST_F(FrontWindowTest, FrameMatchTakesTheFrontMostQualifyingEntry) {
    install({{"apps", Json::array({appWithWindow()})},
             {"windows",
              Json::array({
                  entry(3, {100, 50, 800, 600}, 202),                       // another application
                  entry(4, {100, 50, 800, 600}, kPid, 3),                   // not layer 0
                  {{"pid", kPid}, {"number", 5}, {"layer", 0}},             // no bounds
                  entry(6, {101, 51, 800, 600}, kPid, std::nullopt),        // no layer counts as 0
                  entry(7, {100, 50, 800, 600}),
              })}});
    EXPECT_EQ(cgWindowMatchingAXFrame(kPid, desktop().elementById(kPid, "w")), 6u);
}

TEST_F(FrontWindowTest, FrameMatchNeedsPositionAndSize) {
    install({{"apps", Json::array({appWithWindow({{"fail", Json::array({"AXSize"})}})})}, {"windows", Json::array({entry(7, {100, 50, 800, 600})})}});
    EXPECT_EQ(cgWindowMatchingAXFrame(kPid, desktop().elementById(kPid, "w")), 0u);
    EXPECT_EQ(cgWindowMatchingAXFrame(kPid, nullptr), 0u);
}

TEST_F(FrontWindowTest, FrontWindowNumberUsesThePrivateLookupFirst) {
    install({{"window_number_function", true},
             {"apps", Json::array({appWithWindow({{"window_number", 42}})})},
             {"windows", Json::array({entry(7, {100, 50, 800, 600})})}});
    EXPECT_EQ(frontWindowNumberForPid(kPid), 42u);
    EXPECT_EQ(desktop().readsByAttribute["AXPosition"], 0);
}

TEST_F(FrontWindowTest, MissingPrivateLookupIsNotRepeatedAndGeometryDecides) {
    install({{"apps", Json::array({appWithWindow({{"window_number", 42}})})}, {"windows", Json::array({entry(7, {100, 50, 800, 600})})}});
    EXPECT_EQ(frontWindowNumberForPid(kPid), 7u);
    // A later desktop that has the lookup is not asked again within the process.
    auto withLookup = std::make_unique<MemoryDesktop>(Json{{"window_number_function", true},
                                                           {"apps", Json::array({appWithWindow({{"window_number", 42}})})},
                                                           {"windows", Json::array({entry(7, {100, 50, 800, 600})})}});
    setDesktopInspection(withLookup.get());
    EXPECT_EQ(frontWindowNumberForPid(kPid), 7u);
    setDesktopInspection(nullptr);
}

TEST_F(FrontWindowTest, FrontWindowNumberIsZeroWithoutApplicationOrMatch) {
    install({{"apps", Json::array({appWithWindow()})}, {"windows", Json::array({entry(7, {300, 50, 800, 600})})}});
    EXPECT_EQ(frontWindowNumberForPid(kPid), 0u);
    EXPECT_EQ(frontWindowNumberForPid(999), 0u);
}

TEST_F(FrontWindowTest, Layer0OwnerSkipsOtherLayersAndSystemOwners) {
    install({{"windows",
              Json::array({
                  entry(1, {0, 0, 10, 10}, 11, 25, "Notifier"),
                  entry(2, {0, 0, 10, 10}, 12, 0, "Dock"),
                  entry(3, {0, 0, 10, 10}, 13, 0, "Spotlight"),
                  {{"pid", 14}, {"number", 4}, {"layer", 0}},        // no owner name
                  entry(5, {0, 0, 10, 10}, 15, 0, "window server"),  // names compare exactly
              })}});
    auto owner = cgLayer0Owner();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->pid, 15);
    EXPECT_EQ(owner->windowId, 5u);
}

TEST_F(FrontWindowTest, Layer0OwnerAbsentWithoutQualifyingEntryOrList) {
    install({{"windows", Json::array({entry(2, {0, 0, 10, 10}, 12, 0, "loginwindow")})}});
    EXPECT_FALSE(cgLayer0Owner());
    install(Json::object());
    EXPECT_FALSE(cgLayer0Owner());
    install({{"windows", Json::array({{{"owner", "Mail"}}})}});
    auto owner = cgLayer0Owner();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->pid, 0);
    EXPECT_EQ(owner->windowId, 0u);
}

TEST_F(FrontWindowTest, SnapshotWindowIdRules) {
    const int32_t self = static_cast<int32_t>(getpid());
    struct Case {
        const char* name;
        Json desktop;
        int32_t pid;
        bool accessibility;
        uint32_t expected;
    } cases[] = {
        {"shell: its main window", {{"own_main_window", {{"number", 9}}}, {"own_key_window", {{"number", 12}}}}, self,
         false, 9},
        {"shell: key window when main has none",
         {{"own_main_window", {{"number", 0}}}, {"own_key_window", {{"number", 12}}}}, self, false, 12},
        {"shell: layer-0 owner when it is the shell", {{"windows", Json::array({entry(31, {0, 0, 5, 5}, self, 0, "Tockwise")})}},
         self, true, 31},
        {"shell: nothing", {{"windows", Json::array({entry(31, {0, 0, 5, 5}, kPid)})}}, self, false, 0},
        {"granted: geometric match",
         {{"apps", Json::array({appWithWindow()})}, {"windows", Json::array({entry(40, {0, 0, 5, 5}, kPid), entry(7, {100, 50, 800, 600})})}},
         kPid, true, 7},
        {"granted: zero even when the layer-0 owner is the app",
         {{"apps", Json::array({appWithWindow()})}, {"windows", Json::array({entry(40, {0, 0, 5, 5})})}}, kPid, true, 0},
        {"granted but not on the accessibility bus: layer-0 owner",
         {{"apps", Json::array({{{"pid", kPid}}})}, {"windows", Json::array({entry(40, {0, 0, 5, 5})})}}, kPid, true, 40},
        {"not granted: layer-0 owner", {{"apps", Json::array({appWithWindow()})}, {"windows", Json::array({entry(40, {100, 50, 800, 600})})}},
         kPid, false, 40},
        {"not granted: another application in front",
         {{"apps", Json::array({appWithWindow()})},
          {"windows", Json::array({entry(41, {0, 0, 5, 5}, 202, 0, "Other"), entry(7, {100, 50, 800, 600})})}},
         kPid, false, 0},
    };
    for (auto& c : cases) {
        install(c.desktop);
        EXPECT_EQ(snapshotWindowId(c.pid, c.accessibility), c.expected) << c.name;
    }
}

TEST_F(FrontWindowTest, OwnWindowTitle) {
    struct Case {
        Json desktop;
        std::string expected;
    } cases[] = {
        {{{"own_key_window", {{"title", "Key"}}}, {"own_main_window", {{"title", "Main"}}}}, "Key"},
        {{{"own_main_window", {{"title", "Main"}}}}, "Main"},
        {{{"own_key_window", {{"title", ""}}}, {"own_main_window", {{"title", "Main"}}}}, "Tockwise Capture"},
        {Json::object(), "Tockwise Capture"},
    };
    for (auto& c : cases) {
        install(c.desktop);
        EXPECT_EQ(ownWindowTitleInfo(), (Json{{"title", c.expected}, {"title_source", "own_window"}}));
    }
}

} // namespace
