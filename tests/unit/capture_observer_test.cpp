#include "capture/ax_observer.h"
#include "core/context_events.h"
#include "unit/capture_test_trees.h"

#include <gtest/gtest.h>

namespace {

using namespace capture_test;
using Registrations = std::vector<std::pair<std::string, std::string>>;

const Registrations kApplicationRow = {
    {"app", "AXFocusedWindowChanged"},
    {"app", "AXFocusedUIElementChanged"},
    {"app", "AXSelectedChildrenChanged"},
    {"app", "AXUIElementDestroyed"},
};

const Registrations kWindowRow = {
    {"w", "AXTitleChanged"},
    {"w", "AXFocusedUIElementChanged"},
    {"w", "AXSelectedChildrenChanged"},
    {"w", "AXUIElementDestroyed"},
};

class ObserverTest : public CaptureTest {
protected:
    void SetUp() override { resetAXObserver(); }
    void TearDown() override {
        resetAXObserver();
        CaptureTest::TearDown();
    }
    void installFocusedWindow() {
        Json app{{"id", "app"}, {"AXFocusedWindow", {{"ref", "w"}}}, {"AXWindows", Json::array({el("w", "AXWindow")})}};
        install({{"apps", Json::array({{{"pid", kPid}, {"element", app}}})}});
    }
};

TEST_F(ObserverTest, BindWatchesTheApplicationAndItsFocusedWindow) {
    installFocusedWindow();
    bindAXObserver(kPid);
    ASSERT_EQ(desktop().observers.size(), 1u);
    const auto& record = *desktop().observers[0];
    Registrations expected = kApplicationRow;
    expected.insert(expected.end(), kWindowRow.begin(), kWindowRow.end());
    EXPECT_EQ(record.registrations, expected);
    EXPECT_TRUE(record.attached);
    EXPECT_EQ(record.pid, kPid);
    EXPECT_EQ(g_ax_pid, kPid);
    EXPECT_EQ(MemoryDesktop::elementId(g_ax_app), "app");
    EXPECT_TRUE(g_ax_observer);
}

TEST_F(ObserverTest, WithoutFocusedWindowOnlyTheApplicationIsWatched) {
    install({{"apps", Json::array({{{"pid", kPid}, {"element", {{"id", "app"}}}}})}});
    bindAXObserver(kPid);
    ASSERT_EQ(desktop().observers.size(), 1u);
    EXPECT_EQ(desktop().observers[0]->registrations, kApplicationRow);
}

TEST_F(ObserverTest, EveryBindRebuildsTheObserverAndNotificationsKeepArriving) {
    installFocusedWindow();
    bindAXObserver(kPid);
    bindAXObserver(kPid);
    ASSERT_EQ(desktop().observers.size(), 2u);
    EXPECT_TRUE(desktop().observers[0]->destroyed);
    EXPECT_FALSE(desktop().observers[0]->attached);
    EXPECT_TRUE(desktop().observers[1]->attached);

    g_context_dirty = 0;
    g_context_changed_at = 0;
    desktop().observers[1]->callback(desktop().elementById(kPid, "w"), "AXTitleChanged");
    EXPECT_EQ(g_context_dirty, 1);
    EXPECT_GT(g_context_changed_at, 0);
}

TEST_F(ObserverTest, NonPositivePidLeavesTheBinding) {
    installFocusedWindow();
    bindAXObserver(kPid);
    bindAXObserver(0);
    bindAXObserver(-5);
    EXPECT_EQ(g_ax_pid, kPid);
    EXPECT_EQ(desktop().observers.size(), 1u);
    EXPECT_TRUE(desktop().observers[0]->attached);
}

TEST_F(ObserverTest, FailedBindLeavesTheStateCleared) {
    installFocusedWindow();
    bindAXObserver(kPid);
    desktop().failObserverCreation = true;
    bindAXObserver(kPid);
    EXPECT_EQ(g_ax_pid, 0);
    EXPECT_FALSE(g_ax_observer);
    EXPECT_FALSE(g_ax_app);
    EXPECT_TRUE(desktop().observers[0]->destroyed);

    desktop().failObserverCreation = false;
    bindAXObserver(999); // no application element
    EXPECT_EQ(g_ax_pid, 0);
    EXPECT_EQ(desktop().observers.size(), 1u);
}

TEST_F(ObserverTest, ResetWithNothingBoundClearsThePid) {
    install(Json::object());
    g_ax_pid = 77;
    resetAXObserver();
    EXPECT_EQ(g_ax_pid, 0);
    EXPECT_FALSE(g_ax_observer);
}

} // namespace
