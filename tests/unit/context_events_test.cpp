#include "capture/snapshot_writer.h"
#include "core/context_events.h"
#include "support/memory_desktop.h"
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
    }
    void TearDown() override { setDesktopInspection(nullptr); }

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
    TempFolder temp;
    std::string path = temp / "frontmost.json";
};

TEST_F(BoundaryTest, EachNotificationNameMapsToItsTag) {
    struct Case {
        const char* name;
        const char* tag;
    } cases[] = {
        {kScreenIsLocked, "lock"},
        {kScreenIsUnlocked, "unlock"},
        {kWorkspaceWillSleep, "sleep"},
        {kWorkspaceDidWake, "wake"},
    };
    for (const auto& c : cases) {
        g_context_dirty = 0;
        systemBoundaryChanged(c.name);
        EXPECT_EQ(g_system_boundary, c.tag);
        EXPECT_GT(g_system_boundary_at, 0);
        EXPECT_GE(g_context_changed_at, g_system_boundary_at);
        EXPECT_EQ(g_context_dirty, 1);
    }
}

TEST_F(BoundaryTest, OtherNamesChangeNothing) {
    for (const char* name : {"", "com.apple.screenIsLocked ", "lock", kWorkspaceDidActivateApplication}) {
        systemBoundaryChanged(name);
        EXPECT_FALSE(g_system_boundary.has_value()) << name;
        EXPECT_EQ(g_context_changed_at, 0) << name;
        EXPECT_EQ(g_context_dirty, 0) << name;
    }
}

TEST_F(BoundaryTest, WorkspaceChangeMarksDirtyWithoutABoundary) {
    workspaceContextChanged(kWorkspaceDidActivateApplication);
    EXPECT_EQ(g_context_dirty, 1);
    EXPECT_GT(g_context_changed_at, 0);
    EXPECT_FALSE(g_system_boundary.has_value());
}

TEST_F(BoundaryTest, NoEventMeansNoBoundaryKeysAndZeroChangeTime) {
    Json s = snapshot();
    EXPECT_EQ(boundaryOf(s), "");
    EXPECT_EQ(s["context_changed_at"], 0);
}

TEST_F(BoundaryTest, LockThenUnlockBeforeASnapshotReportsUnlockOnce) {
    systemBoundaryChanged(kScreenIsLocked);
    systemBoundaryChanged(kScreenIsUnlocked);
    double unlockedAt = g_system_boundary_at;
    Json first = snapshot();
    EXPECT_EQ(boundaryOf(first), "unlock");
    EXPECT_EQ(first["system_boundary_at"].get<double>(), unlockedAt);
    EXPECT_EQ(boundaryOf(snapshot()), "");
}

TEST_F(BoundaryTest, LockAndSleepRepeatUntilReplaced) {
    systemBoundaryChanged(kWorkspaceWillSleep);
    EXPECT_EQ(boundaryOf(snapshot()), "sleep");
    systemBoundaryChanged(kScreenIsLocked);
    double lockedAt = g_system_boundary_at;
    for (int i = 0; i < 3; ++i) {
        Json s = snapshot();
        EXPECT_EQ(boundaryOf(s), "lock");
        EXPECT_EQ(s["system_boundary_at"].get<double>(), lockedAt);
    }
    systemBoundaryChanged(kWorkspaceDidWake);
    EXPECT_EQ(boundaryOf(snapshot()), "wake");
    EXPECT_EQ(boundaryOf(snapshot()), "");
}

TEST_F(BoundaryTest, ARetiredBoundaryStaysRetiredEvenWhenTheWriteFails) {
    systemBoundaryChanged(kScreenIsUnlocked);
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
