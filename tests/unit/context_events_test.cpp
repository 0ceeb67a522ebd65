#include "app/context_observers.h"
#include "capture/snapshot_writer.h"
#include "core/context_events.h"
#include "support/memory_desktop.h"
#include "support/memory_desktop_events.h"
#include "support/temp_folder.h"
#include "util/files.h"

#include <gtest/gtest.h>

namespace {

class BoundaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_system_boundary.reset();
        g_system_boundary_at = 0;
        g_context_changed_at = 0;
        g_context_dirty = 0;
        setDesktopInspection(&desktop);
        setDesktopEvents(&events);
        registerContextObservers();
    }
    void TearDown() override {
        setDesktopInspection(nullptr);
        setDesktopEvents(nullptr);
    }

    Json snapshot() {
        writeFrontmostSnapshot(path);
        auto text = readWholeFile(path);
        return text ? Json::parse(*text) : Json();
    }

    // The boundary a snapshot reports, "" for none; checks both keys go together.
    std::string boundaryOf(const Json& s) {
        EXPECT_EQ(s.contains("system_boundary"), s.contains("system_boundary_at"));
        return s.value("system_boundary", "");
    }

    MemoryDesktop desktop{Json::object()};
    MemoryDesktopEvents events;
    TempFolder temp;
    std::string path = temp / "frontmost.json";
};

TEST_F(BoundaryTest, RegisteringStartsTheSourcesOnce) { EXPECT_EQ(events.starts(), 1); }

TEST_F(BoundaryTest, EachSessionEventMapsToItsTag) {
    struct Case {
        DesktopEvent event;
        const char* tag;
    } cases[] = {
        {DesktopEvent::screenLocked, "lock"},
        {DesktopEvent::screenUnlocked, "unlock"},
        {DesktopEvent::willSleep, "sleep"},
        {DesktopEvent::didWake, "wake"},
    };
    for (const auto& c : cases) {
        g_context_dirty = 0;
        ASSERT_TRUE(events.post(c.event));
        EXPECT_EQ(g_system_boundary, c.tag);
        EXPECT_GT(g_system_boundary_at, 0);
        EXPECT_GE(g_context_changed_at, g_system_boundary_at);
        EXPECT_EQ(g_context_dirty, 1);
    }
}

TEST_F(BoundaryTest, WorkspaceEventsMarkDirtyWithoutABoundary) {
    for (DesktopEvent event : {DesktopEvent::applicationActivated, DesktopEvent::applicationTerminated}) {
        g_context_dirty = 0;
        g_context_changed_at = 0;
        ASSERT_TRUE(events.post(event));
        EXPECT_EQ(g_context_dirty, 1);
        EXPECT_GT(g_context_changed_at, 0);
        EXPECT_FALSE(g_system_boundary.has_value());
    }
}

TEST_F(BoundaryTest, AReturnAsksForASnapshotAndMarksNothingElse) {
    g_context_changed_at = 12.5;
    ASSERT_TRUE(events.post(DesktopEvent::userReturned));
    EXPECT_EQ(g_context_dirty, 1);
    EXPECT_EQ(g_context_changed_at, 12.5);
    EXPECT_FALSE(g_system_boundary.has_value());
    EXPECT_EQ(snapshot()["context_changed_at"], 12.5);
}

TEST_F(BoundaryTest, NoEventMeansNoBoundaryKeysAndZeroChangeTime) {
    Json s = snapshot();
    EXPECT_EQ(boundaryOf(s), "");
    EXPECT_EQ(s["context_changed_at"], 0);
}

TEST_F(BoundaryTest, LockThenUnlockBeforeASnapshotReportsUnlockOnce) {
    events.post(DesktopEvent::screenLocked);
    events.post(DesktopEvent::screenUnlocked);
    double unlockedAt = g_system_boundary_at;
    Json first = snapshot();
    EXPECT_EQ(boundaryOf(first), "unlock");
    EXPECT_EQ(first["system_boundary_at"].get<double>(), unlockedAt);
    EXPECT_EQ(boundaryOf(snapshot()), "");
}

TEST_F(BoundaryTest, LockAndSleepRepeatUntilReplaced) {
    events.post(DesktopEvent::willSleep);
    EXPECT_EQ(boundaryOf(snapshot()), "sleep");
    events.post(DesktopEvent::screenLocked);
    double lockedAt = g_system_boundary_at;
    for (int i = 0; i < 3; ++i) {
        Json s = snapshot();
        EXPECT_EQ(boundaryOf(s), "lock");
        EXPECT_EQ(s["system_boundary_at"].get<double>(), lockedAt);
    }
    events.post(DesktopEvent::didWake);
    EXPECT_EQ(boundaryOf(snapshot()), "wake");
    EXPECT_EQ(boundaryOf(snapshot()), "");
}

TEST_F(BoundaryTest, ARetiredBoundaryStaysRetiredEvenWhenTheWriteFails) {
    events.post(DesktopEvent::screenUnlocked);
    writeFrontmostSnapshot(temp / "missing-folder/frontmost.json");
    EXPECT_FALSE(g_system_boundary.has_value());
    EXPECT_EQ(g_system_boundary_at, 0);
}

TEST_F(BoundaryTest, SnapshotsNeverTouchTheDirtyFlag) {
    g_context_dirty = 1;
    snapshot();
    EXPECT_EQ(g_context_dirty, 1);
    g_context_dirty = 0;
    snapshot();
    EXPECT_EQ(g_context_dirty, 0);
}

} // namespace
