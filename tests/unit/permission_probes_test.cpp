#include "permissions/permission_probes.h"
#include "support/memory_desktop.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

Json readableApp(int pid, const Json& extra = Json::object()) {
    Json app = {{"pid", pid}, {"element", {{"AXRole", "AXApplication"}, {"AXWindows", {{{"AXRole", "AXWindow"}}}}}}};
    app.update(extra);
    return app;
}

Json unreadableApp(int pid, const Json& extra = Json::object()) {
    Json app = {{"pid", pid}, {"element", {{"AXRole", "AXApplication"}, {"fail", {"AXWindows"}}}}};
    app.update(extra);
    return app;
}

class ProbeTest : public ::testing::Test {
protected:
    void use(const Json& description) {
        desktop = std::make_unique<MemoryDesktop>(description);
        setDesktopInspection(desktop.get());
    }
    void TearDown() override { setDesktopInspection(nullptr); }

    std::unique_ptr<MemoryDesktop> desktop;
    const int self = static_cast<int>(getpid());
};

TEST_F(ProbeTest, SystemFlagAnswersWithoutEnumeratingApplications) {
    use({{"trusted", true}, {"apps", {readableApp(10, {{"name", "Mail"}})}}});
    EXPECT_TRUE(accessibilityGranted());
    EXPECT_TRUE(desktop->applicationsCreated.empty());
}

TEST_F(ProbeTest, PreferredTargetsAreTriedFirstThenNamedOnesInListOrder) {
    // Nothing is readable, so every eligible target is tried exactly once.
    use({{"apps",
          {unreadableApp(1, {{"name", "Terminal"}}),
           unreadableApp(2, {{"bundle_id", "com.google.Chrome.canary"}, {"name", "Chrome Canary"}}),
           unreadableApp(3, {{"name", "Accessory"}, {"policy", 1}}),
           unreadableApp(4, {{"bundle_id", "org.example.nameless"}}),
           unreadableApp(5, {{"bundle_id", "com.apple.finder"}}),
           unreadableApp(6, {{"name", ""}}),
           unreadableApp(7, {{"bundle_id", "org.gnome.Nautilus"}, {"name", "Files"}}),
           unreadableApp(8, {{"name", "Background"}, {"policy", 2}}),
           unreadableApp(9, {{"bundle_id", "chromium"}}),
           unreadableApp(self, {{"bundle_id", "com.apple.finder"}, {"name", "Me"}}),
           unreadableApp(11, {{"bundle_id", "google-chrome-beta"}}),
           unreadableApp(12, {{"bundle_id", "com.google.chrome"}, {"name", "lowercase is not preferred"}}),
           unreadableApp(13, {{"bundle_id", "com.apple.finder.helper"}, {"name", "Finder helper"}}),
           unreadableApp(14, {{"name", "Editor"}})}}});
    EXPECT_FALSE(accessibilityWorksFunctionally());
    std::vector<int32_t> expected = {2, 5, 7, 9, 11, 1, 12, 13, 14};
    EXPECT_EQ(desktop->applicationsCreated, expected);
}

TEST_F(ProbeTest, StopsAtTheFirstReadablePreferredTarget) {
    use({{"apps",
          {readableApp(1, {{"name", "Editor"}}), readableApp(2, {{"name", "Mail"}}),
           readableApp(3, {{"bundle_id", "com.apple.finder"}, {"name", "Finder"}})}}});
    EXPECT_TRUE(accessibilityGranted());
    EXPECT_EQ(desktop->applicationsCreated, std::vector<int32_t>{3});
    EXPECT_EQ(desktop->readsByAttribute["AXWindows"], 1);
}

TEST_F(ProbeTest, AnApplicationWithOnlyADisplayNameCounts) {
    use({{"apps", {readableApp(20, {{"name", "Notes"}})}}});
    EXPECT_TRUE(accessibilityGranted());
}

TEST_F(ProbeTest, ReadableButIneligibleApplicationsGiveNoEvidence) {
    use({{"apps",
          {readableApp(1, {{"name", "Accessory"}, {"policy", 1}}), readableApp(2, {{"name", "Agent"}, {"policy", 2}}),
           readableApp(3), readableApp(self, {{"name", "Tockwise Capture"}})}}});
    EXPECT_FALSE(accessibilityGranted());
    EXPECT_TRUE(desktop->applicationsCreated.empty());
}

TEST_F(ProbeTest, WindowListReadRules) {
    struct Case {
        const char* what;
        Json element;
        bool works;
    };
    const Case cases[] = {
        {"one window", {{"AXWindows", {{{"AXRole", "AXWindow"}}}}}, true},
        {"empty window list", {{"AXWindows", Json::array()}}, false},
        {"failed read", {{"fail", {"AXWindows"}}}, false},
        {"no window attribute", {{"AXRole", "AXApplication"}}, false},
        {"non-zero status with a value", {{"AXWindows", {{{"AXRole", "AXWindow"}}}}, {"status", {{"AXWindows", -25211}}}},
         false},
    };
    for (const auto& c : cases) {
        use({{"apps", {{{"pid", 30}, {"name", "App"}, {"element", c.element}}}}});
        EXPECT_EQ(accessibilityWorksForPid(30), c.works) << c.what;
    }
}

TEST_F(ProbeTest, NoApplicationElementOrNonPositivePidIsFalseWithoutAsking) {
    use({{"apps", {{{"pid", 40}, {"name", "No element"}}}}});
    EXPECT_FALSE(accessibilityWorksForPid(40));
    EXPECT_FALSE(accessibilityWorksForPid(0));
    EXPECT_FALSE(accessibilityWorksForPid(-5));
    EXPECT_EQ(desktop->applicationsCreated, std::vector<int32_t>{40});
}

TEST_F(ProbeTest, PreflightAnswersWithoutTakingImages) {
    use({{"preflight", true}, {"windows", {{{"pid", 50}, {"number", 5}}}}});
    EXPECT_TRUE(screenRecordingGranted());
    EXPECT_TRUE(desktop->imagesRequested.empty());
}

TEST_F(ProbeTest, ImageProbeSkipsIneligibleWindowsAndStopsAtTheFirstImage) {
    use({{"windows",
          {{{"pid", self}, {"layer", 0}, {"number", 1}},
           {{"pid", 50}, {"layer", 3}, {"number", 2}},
           {{"pid", 50}, {"layer", 0}},
           {{"pid", 50}, {"layer", 0}, {"number", 0}},
           {{"pid", 50}, {"layer", 0}, {"number", -4}},
           {{"pid", 50}, {"layer", 0}, {"number", 6}, {"capturable", false}},
           {{"pid", 51}, {"number", 7}},
           {{"pid", 52}, {"layer", 0}, {"number", 8}}}}});
    EXPECT_TRUE(screenRecordingGranted());
    // A window without a layer counts as layer 0 and is the first image.
    EXPECT_EQ(desktop->imagesRequested, (std::vector<uint32_t>{6, 7}));
}

TEST_F(ProbeTest, ImageProbeFailsWithoutImagesWindowsOrTheImageFunction) {
    use({{"windows", {{{"pid", 50}, {"number", 6}, {"capturable", false}}}}});
    EXPECT_FALSE(screenRecordingGranted());
    use(Json::object());
    EXPECT_FALSE(screenRecordingWorksFunctionally());
    use({{"image_function", false}, {"windows", {{{"pid", 50}, {"number", 6}}}}});
    EXPECT_FALSE(screenRecordingGranted());
    use({{"image_function", false}, {"preflight", true}, {"windows", {{{"pid", 50}, {"number", 6}}}}});
    EXPECT_TRUE(screenRecordingGranted());
}

TEST_F(ProbeTest, OwnWindowsNeverCountAsEvidence) {
    use({{"windows", {{{"pid", self}, {"number", 9}}}}});
    EXPECT_FALSE(screenRecordingGranted());
    EXPECT_TRUE(desktop->imagesRequested.empty());
}

} // namespace
