#include "shell/window_frame.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowFrame, FirstContentSizeFollowsTheVisibleFrame) {
    struct Case {
        int visibleWidth, visibleHeight;
        ContentSize expected;
    } cases[] = {
        {1000, 700, {960, 660}},     // smaller screen: 40 points of margin
        {2560, 1440, {1280, 860}},   // larger screen: the default size
        {1320, 900, {1280, 860}},    // exactly default + margin
        {1319, 899, {1279, 859}},    // one point short in each dimension
        {1920, 700, {1280, 660}},    // each dimension on its own
        {0, 700, {1280, 860}},       // no screen known
        {-5, -5, {1280, 860}},
        {30, 20, {1, 1}},            // a work area smaller than the margin gives no negative size
    };
    for (const Case& c : cases)
        EXPECT_EQ(contentSizeForVisibleFrame(c.visibleWidth, c.visibleHeight), c.expected)
            << c.visibleWidth << "x" << c.visibleHeight;
}

TEST(WindowFrame, StatePathIsInTheUsersStateFolder) {
    ScopedEnv state("XDG_STATE_HOME", "/tmp/state");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(windowFrameStatePath(kFrameAutosaveName), "/tmp/state/TockWise/Capture/TockwiseCaptureMainWindow.json");
    ScopedEnv noState("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(windowFrameStatePath(kFrameAutosaveName),
              "/home/u/.local/state/TockWise/Capture/TockwiseCaptureMainWindow.json");
    ScopedEnv emptyState("XDG_STATE_HOME", "");
    EXPECT_EQ(windowFrameStatePath("W"), "/home/u/.local/state/TockWise/Capture/W.json");
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(windowFrameStatePath("W"), "");
}

TEST(WindowFrame, SavedFrameRoundTripsThroughTheStateFile) {
    TempFolder temp;
    std::string path = temp / "nested/folders/frame.json";
    for (WindowFrame frame : {WindowFrame{10, 20, 1200, 800}, WindowFrame{-300, -40, 900, 600}}) {
        ASSERT_TRUE(writeWindowFrame(path, frame));
        EXPECT_EQ(readWindowFrame(path), frame);
    }
    EXPECT_FALSE(writeWindowFrame("", {1, 2, 3, 4}));
}

TEST(WindowFrame, DamagedStateFileGivesNoFrame) {
    TempFolder temp;
    const char* contents[] = {
        "",
        "not json",
        "[1,2,3,4]",
        R"({"x":1,"y":2,"width":300})",
        R"({"x":1,"y":2,"width":300,"height":0})",
        R"({"x":1,"y":2,"width":-300,"height":200})",
        R"({"x":"1","y":2,"width":300,"height":200})",
        R"({"x":1.5,"y":2,"width":300,"height":200})",
        R"({"x":1,"y":2,"width":99999999999,"height":200})",
    };
    for (const char* content : contents) {
        temp.write("frame.json", content);
        EXPECT_EQ(readWindowFrame(temp / "frame.json"), std::nullopt) << content;
    }
    EXPECT_EQ(readWindowFrame(temp / "missing.json"), std::nullopt);
}

TEST(WindowFrame, OnlyAFrameThatReachesTheVisibleAreaIsRestored) {
    struct Case {
        WindowFrame frame;
        bool touches;
    } cases[] = {
        {{100, 100, 900, 600}, true},
        {{-800, 100, 900, 600}, true},   // partly off the left edge
        {{-900, 100, 900, 600}, false},  // ends exactly at the left edge
        {{1000, 100, 900, 600}, false},  // starts exactly at the right edge
        {{999, 699, 900, 600}, true},    // one point inside the corner
        {{100, 700, 900, 600}, false},   // below the screen
        {{100, -600, 900, 600}, false},  // above the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameTouchesVisibleArea(c.frame, 0, 0, 1000, 700), c.touches)
            << c.frame.x << "," << c.frame.y;
    // A work area that does not start at the origin (a panel on the left).
    EXPECT_FALSE(frameTouchesVisibleArea({-900, 0, 940, 600}, 48, 0, 1000, 700));
    EXPECT_TRUE(frameTouchesVisibleArea({-900, 0, 949, 600}, 48, 0, 1000, 700));
}

} // namespace
