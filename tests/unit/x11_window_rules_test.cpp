#include "platform/x11/x11_window_rules.h"

#include <gtest/gtest.h>

namespace {

using T = WindowType;

TEST(X11WindowRules, LayerFollowsTheFirstKnownTypeAndKeepAbove) {
    struct Case {
        std::vector<WindowType> types;
        WindowStates states;
        std::optional<int64_t> layer;
    } cases[] = {
        {{}, {}, kLayerNormal},
        {{T::Normal}, {}, kLayerNormal},
        {{T::Dialog}, {}, kLayerNormal},
        {{T::Utility}, {}, kLayerNormal},
        {{T::Normal}, {.above = true}, kLayerKeepAbove},
        {{T::Utility}, {.above = true}, kLayerKeepAbove},
        {{T::Dock}, {}, kLayerDock},
        {{T::Dock}, {.above = true}, kLayerDock},
        {{T::Notification}, {.above = true}, kLayerNotification},
        {{T::Desktop}, {}, std::nullopt},
        {{T::Other, T::Dock, T::Normal}, {}, kLayerDock},
        {{T::Normal, T::Dock}, {}, kLayerNormal},
        {{T::Other}, {}, kLayerNormal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "types=" << c.types.size() << " above=" << c.states.above);
        EXPECT_EQ(windowLayer(primaryWindowType(c.types), c.states), c.layer);
    }
}

TEST(X11WindowRules, OnlyNormalAndDialogWindowsOnTheTaskbarMakeAnOwnerRegular) {
    struct Case {
        WindowType type;
        bool skipTaskbar;
        bool regular;
    } cases[] = {
        {T::Normal, false, true},   {T::Dialog, false, true},   {T::Normal, true, false},
        {T::Dialog, true, false},   {T::Utility, false, false}, {T::Dock, false, false},
        {T::Notification, false, false}, {T::Splash, false, false},
    };
    for (const auto& c : cases) {
        WindowDescription window;
        window.kind = windowKindOf(c.type);
        window.skipTaskbar = c.skipTaskbar;
        EXPECT_EQ(windowMakesOwnerRegular(window), c.regular)
            << static_cast<int>(c.type) << " skip=" << c.skipTaskbar;
    }
}

TEST(X11WindowRules, FrameBoundsGrowTheClientAreaByTheExtents) {
    CGRect frame = frameBounds(100, 50, 640, 480, FrameExtents{2, 3, 20, 4});
    EXPECT_DOUBLE_EQ(frame.x, 98);
    EXPECT_DOUBLE_EQ(frame.y, 30);
    EXPECT_DOUBLE_EQ(frame.width, 645);
    EXPECT_DOUBLE_EQ(frame.height, 504);

    CGRect undecorated = frameBounds(-5, 0, 10, 20, FrameExtents{});
    EXPECT_DOUBLE_EQ(undecorated.x, -5);
    EXPECT_DOUBLE_EQ(undecorated.width, 10);
    EXPECT_DOUBLE_EQ(undecorated.height, 20);

    // A frame that reaches past the left edge keeps its negative origin.
    CGRect offLeft = frameBounds(1, 1, 10, 10, FrameExtents{5, 0, 5, 0});
    EXPECT_DOUBLE_EQ(offLeft.x, -4);
    EXPECT_DOUBLE_EQ(offLeft.y, -4);
}

TEST(X11WindowRules, ReportedWindowRectangleStandsForItsFrame) {
    // A decorated window (title bar 19 high) and an undecorated one whose
    // frame is exactly the decorated window's inside.
    const std::vector<WindowGeometry> windows = {
        {CGRect{0, 19, 1280, 841}, CGRect{0, 0, 1280, 860}},
        {CGRect{300, 200, 400, 300}, CGRect{300, 200, 400, 300}},
        {CGRect{10, 30, 100, 100}, CGRect{8, 10, 104, 122}},
    };
    struct Case {
        CGRect reported;
        std::optional<CGRect> frame;
        const char* what;
    } cases[] = {
        {{0, 0, 1280, 860}, CGRect{0, 0, 1280, 860}, "a frame stays"},
        {{0, 19, 1280, 841}, CGRect{0, 0, 1280, 860}, "an inside becomes its frame"},
        {{10, 30, 100, 100}, CGRect{8, 10, 104, 122}, "another inside"},
        {{300, 200, 400, 300}, CGRect{300, 200, 400, 300}, "undecorated: inside and frame alike"},
        {{0, 19, 1280, 840}, std::nullopt, "one point off is no window"},
        {{-1, -1, -1, -1}, std::nullopt, "no extents"},
    };
    for (const auto& c : cases) {
        auto frame = frameOfReportedWindow(c.reported, windows);
        ASSERT_EQ(frame.has_value(), c.frame.has_value()) << c.what;
        if (!frame)
            continue;
        EXPECT_DOUBLE_EQ(frame->x, c.frame->x) << c.what;
        EXPECT_DOUBLE_EQ(frame->y, c.frame->y) << c.what;
        EXPECT_DOUBLE_EQ(frame->width, c.frame->width) << c.what;
        EXPECT_DOUBLE_EQ(frame->height, c.frame->height) << c.what;
    }
    // A frame wins over an inside equal to it.
    const std::vector<WindowGeometry> overlapping = {
        {CGRect{0, 19, 100, 100}, CGRect{0, 0, 100, 119}},
        {CGRect{0, 19, 100, 100}, CGRect{0, 19, 100, 100}},
    };
    auto frame = frameOfReportedWindow(CGRect{0, 19, 100, 100}, overlapping);
    ASSERT_TRUE(frame);
    EXPECT_DOUBLE_EQ(frame->y, 19);
    EXPECT_TRUE(frameOfReportedWindow(CGRect{0, 0, 10, 10}, {}) == std::nullopt);
}

TEST(X11WindowRules, CurrentDesktopMembership) {
    struct Case {
        std::optional<uint32_t> window;
        std::optional<uint32_t> current;
        bool shows;
    } cases[] = {
        {0, 0, true},           {1, 0, false},          {kAllDesktops, 3, true},
        {std::nullopt, 2, true}, {2, std::nullopt, true}, {3, 3, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(showsOnCurrentDesktop(c.window, c.current), c.shows)
            << c.window.value_or(99) << " on " << c.current.value_or(99);
    }
}

TEST(X11WindowRules, PixelOnScreenPicksTheFirstVisiblePixel) {
    struct Case {
        int32_t x, y;
        uint32_t width, height;
        std::optional<std::pair<uint32_t, uint32_t>> pixel;
    } cases[] = {
        {10, 20, 100, 100, std::pair{0u, 0u}},
        {-30, 0, 100, 100, std::pair{30u, 0u}},
        {0, -99, 100, 100, std::pair{0u, 99u}},
        {-100, 0, 100, 100, std::nullopt}, // ends exactly at the left edge
        {800, 0, 100, 100, std::nullopt},  // starts at the right edge
        {0, 600, 100, 100, std::nullopt},  // starts at the bottom edge
        {799, 599, 100, 100, std::pair{0u, 0u}},
        {5, 5, 0, 10, std::nullopt},       // an empty window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        auto pixel = pixelOnScreen(c.x, c.y, c.width, c.height, 800, 600);
        ASSERT_EQ(pixel.has_value(), c.pixel.has_value());
        if (pixel) {
            EXPECT_EQ(pixel->x, c.pixel->first);
            EXPECT_EQ(pixel->y, c.pixel->second);
        }
    }
}

TEST(X11WindowRules, DepartedOwnersAreThoseWithNoWindowLeft) {
    struct Case {
        std::vector<int32_t> before, after, departed;
    } cases[] = {
        {{10, 20}, {10, 20}, {}},
        {{10, 20, 20}, {10, 20}, {}},        // one of two windows closed
        {{10, 20, 20}, {10}, {20}},          // reported once
        {{30, 10, 20}, {}, {30, 10, 20}},    // in the order seen before
        {{0, 10}, {10}, {}},                 // unknown owners never leave
        {{}, {10}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(departedOwners(c.before, c.after), c.departed);
}

TEST(X11WindowRules, WmClassSplitsIntoInstanceAndClass) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view value, instance, className;
    } cases[] = {
        {"xterm\0XTerm\0"sv, "xterm", "XTerm"},
        {"xterm\0XTerm"sv, "xterm", "XTerm"},
        {"only"sv, "only", ""},
        {"\0Class\0"sv, "", "Class"},
        {""sv, "", ""},
        {"a\0b\0extra\0"sv, "a", "b"},
    };
    for (const auto& c : cases) {
        auto [instance, className] = splitWmClass(c.value);
        EXPECT_EQ(instance, c.instance);
        EXPECT_EQ(className, c.className);
    }
}

TEST(X11WindowRules, Latin1BecomesUtf8) {
    EXPECT_EQ(latin1ToUtf8("plain"), "plain");
    EXPECT_EQ(latin1ToUtf8("Caf\xE9 \xFF\xA0"), "Caf\xC3\xA9 \xC3\xBF\xC2\xA0");
    EXPECT_EQ(latin1ToUtf8(""), "");
}

} // namespace
