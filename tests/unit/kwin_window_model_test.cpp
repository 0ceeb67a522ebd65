#include "platform/kwin/kwin_window_model.h"

#include <gtest/gtest.h>

namespace {

KWinWindow window(const std::string& id, int32_t pid, const std::string& caption, uint32_t number = 0) {
    KWinWindow w;
    w.id = id;
    w.pid = pid;
    w.caption = caption;
    w.number = number;
    return w;
}

KWinReport reportOf(std::vector<KWinWindow> windows, const std::string& active, const std::string& reason = "stacking",
                    const std::string& changed = "") {
    KWinReport report;
    report.windows = std::move(windows);
    report.active = active;
    report.reason = reason;
    report.changed = changed;
    return report;
}

TEST(KWinWindowModel, ParsesTheScriptsReport) {
    auto report = parseKWinReport(R"({"reason":"activated","changed":"{b}","active":"{b}","windows":[
        {"id":"{b}","caption":"Inbox - Mail","resourceClass":"org.kde.kmail2","resourceName":"kmail",
         "desktopFileName":"org.kde.kmail2","pid":4242,"x":10.5,"y":20,"width":800,"height":600,"type":0,
         "minimized":false,"keepAbove":true,"skipTaskbar":false,"popup":false,"onCurrentDesktop":true},
        {"id":"{a}","caption":"x","pid":7,"type":5,"minimized":true,"onCurrentDesktop":false}]})");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->reason, "activated");
    EXPECT_EQ(report->changed, "{b}");
    EXPECT_EQ(report->active, "{b}");
    ASSERT_EQ(report->windows.size(), 2u);
    const KWinWindow& front = report->windows[0];
    EXPECT_EQ(front.caption, "Inbox - Mail");
    EXPECT_EQ(front.resourceClass, "org.kde.kmail2");
    EXPECT_EQ(front.resourceName, "kmail");
    EXPECT_EQ(front.desktopFileName, "org.kde.kmail2");
    EXPECT_EQ(front.pid, 4242);
    EXPECT_DOUBLE_EQ(front.frame.x, 10.5);
    EXPECT_DOUBLE_EQ(front.frame.height, 600);
    EXPECT_TRUE(front.keepAbove);
    EXPECT_EQ(report->windows[1].type, 5);
    EXPECT_TRUE(report->windows[1].minimized);
    EXPECT_FALSE(report->windows[1].onCurrentDesktop);
    EXPECT_EQ(activeKWinWindow(*report), &report->windows[0]);
}

TEST(KWinWindowModel, RefusesWhatIsNoReportAndSkipsBrokenWindows) {
    for (const char* text : {"", "not json", "[]", R"({"active":"{a}"})", R"({"windows":{}})"})
        EXPECT_FALSE(parseKWinReport(text)) << text;

    // Wrong types read as missing; a window without an id, or seen twice, is left out.
    auto report = parseKWinReport(R"({"active":3,"windows":[{"caption":"no id"},5,
        {"id":"{a}","caption":["x"],"pid":"12","x":"1","minimized":"yes"},{"id":"{a}","caption":"again"},
        {"id":"{c}","pid":-4},{"id":"{d}","pid":1e12}]})");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->active, "");
    ASSERT_EQ(report->windows.size(), 3u);
    EXPECT_EQ(report->windows[0].id, "{a}");
    EXPECT_EQ(report->windows[0].caption, "");
    EXPECT_EQ(report->windows[0].pid, 0);
    EXPECT_DOUBLE_EQ(report->windows[0].frame.x, 0);
    EXPECT_FALSE(report->windows[0].minimized);
    EXPECT_EQ(report->windows[1].pid, 0);
    EXPECT_EQ(report->windows[2].pid, 0);
    EXPECT_EQ(activeKWinWindow(*report), nullptr);
}

TEST(KWinWindowModel, NumbersStayWithTheirWindowsAndAreNeverReused) {
    KWinWindowNumbers numbers;
    KWinReport first = reportOf({window("{a}", 1, "A"), window("{b}", 2, "B")}, "{a}");
    numbers.assign(first);
    EXPECT_EQ(first.windows[0].number, 1u);
    EXPECT_EQ(first.windows[1].number, 2u);

    // {a} closed, {c} opened, {b} moved to the front.
    KWinReport second = reportOf({window("{b}", 2, "B"), window("{c}", 3, "C")}, "{b}");
    numbers.assign(second);
    EXPECT_EQ(second.windows[0].number, 2u);
    EXPECT_EQ(second.windows[1].number, 3u);
    EXPECT_EQ(numbers.numberFor("{a}"), 1u);
}

TEST(KWinWindowModel, LayersFollowTheTypeAndWhatIsOnShow) {
    struct Case {
        int type;
        bool keepAbove, minimized, onCurrentDesktop, popup;
        std::optional<int64_t> layer;
    } cases[] = {
        {0, false, false, true, false, 0},     // normal
        {5, false, false, true, false, 0},     // dialog
        {8, false, false, true, false, 0},     // utility
        {-1, false, false, true, false, 0},    // unknown reads as normal
        {0, true, false, true, false, 3},      // keep above
        {2, false, false, true, false, 20},    // dock
        {18, false, false, true, false, 20},   // applet popup of a panel
        {13, false, false, true, false, 25},   // notification
        {17, false, false, true, false, 25},   // critical notification
        {16, false, false, true, false, 25},   // on-screen display
        {1, false, false, true, false, std::nullopt},  // desktop
        {11, false, false, true, false, std::nullopt}, // popup menu
        {12, false, false, true, false, std::nullopt}, // tooltip
        {0, false, true, true, false, std::nullopt},   // minimised
        {0, false, false, false, false, std::nullopt}, // on another desktop
        {0, false, false, true, true, std::nullopt},   // an xdg popup
    };
    for (const auto& c : cases) {
        KWinWindow w = window("{a}", 1, "A");
        w.type = c.type;
        w.keepAbove = c.keepAbove;
        w.minimized = c.minimized;
        w.onCurrentDesktop = c.onCurrentDesktop;
        w.popup = c.popup;
        EXPECT_EQ(kwinWindowLayer(w), c.layer) << "type " << c.type << " above " << c.keepAbove << " minimized "
                                               << c.minimized << " current " << c.onCurrentDesktop;
    }
}

TEST(KWinWindowModel, OnlyNormalAndDialogWindowsOnTheTaskbarMakeAnOwnerRegular) {
    struct Case {
        int type;
        bool skipTaskbar, popup, regular;
    } cases[] = {
        {0, false, false, true}, {5, false, false, true},  {0, true, false, false},
        {8, false, false, false}, {2, false, false, false}, {0, false, true, false},
    };
    for (const auto& c : cases) {
        KWinWindow w = window("{a}", 1, "A");
        w.type = c.type;
        w.skipTaskbar = c.skipTaskbar;
        w.popup = c.popup;
        EXPECT_EQ(windowMakesOwnerRegular(kwinWindowDescription(w, "")), c.regular)
            << "type " << c.type << " skip " << c.skipTaskbar;
    }
}

uint32_t numberOfAccessibleWindow(const KWinReport& report, int32_t pid, const std::string& title) {
    const auto windows = kwinWindowDescriptions(report, false);
    const WindowDescription* found = windowOfAccessibleWindow(windows, pid, title);
    return found ? found->number : 0;
}

TEST(KWinWindowModel, AnAccessibleWindowIsTheOwnersWindowWithItsCaptionAndNeverAPopup) {
    KWinWindow popup = window("{p}", 10, "Report", 9);
    popup.popup = true;
    const KWinReport report = reportOf({popup, window("{a}", 10, "Report", 1), window("{b}", 10, "Notes", 2),
                                        window("{c}", 10, "Report", 3), window("{d}", 20, "Report", 4),
                                        window("{e}", 30, "Only window", 5)},
                                       "{c}");
    KWinWindow menu = window("{m}", 40, "Menu", 7);
    menu.popup = true;
    struct Case {
        int32_t pid;
        std::string title;
        uint32_t number;
    } cases[] = {
        {10, "Report", 3},       // two with that caption: the active one, not the popup in front
        {10, "Notes", 2},        // the caption decides among the owner's windows
        {20, "Report", 4},       // another owner's window of the same caption
        {10, "Missing", 3},      // none with that caption: the owner's active window
        {30, "Other title", 5},  // the owner's only window
        {40, "Report", 0},       // no window of that owner
        {0, "Report", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberOfAccessibleWindow(report, c.pid, c.title), c.number) << c.pid << " " << c.title;

    // Without the active one, the front-most window with the caption.
    const KWinReport inactive = reportOf(report.windows, "{e}");
    EXPECT_EQ(numberOfAccessibleWindow(inactive, 10, "Report"), 1u);
    EXPECT_EQ(numberOfAccessibleWindow(inactive, 10, "Missing"), 0u);
    // A popup is no window of its own: the owner's one window still is.
    KWinReport withMenu = reportOf({menu, window("{f}", 40, "Menu", 6)}, "");
    EXPECT_EQ(numberOfAccessibleWindow(withMenu, 40, "Other"), 6u);
}

// Naming by what KWin tells of a Wayland window: its resource name is the
// executable's file name, which for a script is the interpreter's.
TEST(KWinWindowModel, AWaylandWindowIsNamedByItsDesktopFileNameAndClassNotItsExecutable) {
    KWinWindow w = window("{a}", 10, "Form");
    w.desktopFileName = "formfixture";
    w.resourceClass = "formfixture";
    w.resourceName = "python3.11";
    const WindowDescription description = kwinWindowDescription(w, "{a}");
    EXPECT_EQ(description.naming.gtkApplicationId, "formfixture");
    EXPECT_EQ(description.naming.wmInstance, "formfixture");
    EXPECT_EQ(description.naming.wmClass, "formfixture");
    EXPECT_TRUE(description.focused);
    EXPECT_EQ(description.title, "Form");
}

TEST(KWinWindowModel, TheFrontKeyFollowsTheActiveWindowAndItsCaption) {
    const KWinReport base = reportOf({window("{a}", 1, "A"), window("{b}", 2, "B")}, "{a}");
    auto retitled = [&](const std::string& id, const std::string& caption) {
        KWinReport after = base;
        for (KWinWindow& w : after.windows)
            if (w.id == id)
                w.caption = caption;
        return after;
    };
    struct Case {
        const char* what;
        KWinReport after;
        bool changed;
    } cases[] = {
        {"same state again", base, false},
        {"another window active", reportOf(base.windows, "{b}", "activated", "{b}"), true},
        {"nothing active any more", reportOf(base.windows, "", "activated"), true},
        {"active window retitled", retitled("{a}", "A renamed"), true},
        {"background window retitled", retitled("{b}", "B renamed"), false},
        {"geometry of the active window", reportOf(base.windows, "{a}", "geometry", "{a}"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kwinFrontKey(c.after) != kwinFrontKey(base), c.changed) << c.what;
    EXPECT_FALSE(kwinFrontKey(reportOf(base.windows, "")));
    EXPECT_EQ(kwinFrontKey(base), (KWinFrontKey{"{a}", "A"}));
}

TEST(KWinWindowModel, AnOwnerDepartsWithItsLastWindow) {
    const KWinReport base = reportOf({window("{a}", 1, "A"), window("{b}", 2, "B"), window("{c}", 2, "C")}, "{a}");
    struct Case {
        const char* what;
        KWinReport after;
        bool departed;
    } cases[] = {
        {"same state again", base, false},
        {"one of two windows of an owner closed",
         reportOf({window("{a}", 1, "A"), window("{b}", 2, "B")}, "{a}", "removed", "{c}"), false},
        {"an owner's last window closed",
         reportOf({window("{b}", 2, "B"), window("{c}", 2, "C")}, "{b}", "removed", "{a}"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kwinOwnerDeparted(base, c.after), c.departed) << c.what;
}

// Judged as reports arrive, before they are heard: only a report that makes
// another window active is a change to give way to.
TEST(KWinWindowModel, AReportActivatesWhenItMakesAnotherWindowActive) {
    auto text = [](const std::string& active) {
        return R"({"reason":"stacking","active":")" + active + R"(","windows":[{"id":"{a}"},{"id":"{b}"}]})";
    };
    struct Step {
        const char* what;
        std::string text;
        bool activates;
        std::string activeAfter;
    } steps[] = {
        {"the first window active", text("{a}"), true, "{a}"},
        {"the same window again", text("{a}"), false, "{a}"},
        {"another window", text("{b}"), true, "{b}"},
        {"no window active: it may settle, no change yet", text(""), false, ""},
        {"the window that was, back after none", text("{b}"), true, "{b}"},
        {"no report at all", "not json", false, "{b}"},
    };
    std::string active;
    for (const auto& step : steps) {
        EXPECT_EQ(kwinReportActivates(step.text, active), step.activates) << step.what;
        EXPECT_EQ(active, step.activeAfter) << step.what;
    }
}

} // namespace
