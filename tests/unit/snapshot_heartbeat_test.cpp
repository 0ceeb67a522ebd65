#include "app/context_events.h"
#include "app/snapshot_heartbeat.h"
#include "support/memory_desktop.h"
#include "support/temp_folder.h"
#include "util/clock.h"
#include "util/files.h"

#include <gtest/gtest.h>

namespace {

class HeartbeatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A trusted desktop whose front application has a window, so the
        // snapshot reads the accessibility tree.
        desktop.load({{"trusted", true},
                      {"frontmost", 4242},
                      {"apps",
                       {{{"pid", 4242},
                         {"name", "Mail"},
                         {"element", {{"AXMainWindow", {{"AXRole", "AXWindow"}, {"AXTitle", "Inbox"}}}}}}}}});
        setDesktopInspection(&desktop);
    }
    void TearDown() override {
        setDesktopInspection(nullptr);
        g_context_dirty = 1;
    }

    MemoryDesktop desktop;
    TempFolder temp;
    ScopedEnv dataHome{"XDG_DATA_HOME", temp.path().c_str()};
    std::string path = temp / "frontmost.json";
};

TEST_F(HeartbeatTest, ADirtyContextIsWrittenAndCleared) {
    markContextChanged();
    double last = monotonicNow();
    writeSnapshotIfDue(path, last);
    EXPECT_TRUE(pathExists(path));
    EXPECT_EQ(g_context_dirty, 0);
    EXPECT_GT(desktop.attributeReads, 0);

    // Clean and within the heartbeat: nothing is read or written.
    removeFile(path);
    const int reads = desktop.attributeReads;
    writeSnapshotIfDue(path, last);
    EXPECT_FALSE(pathExists(path));
    EXPECT_EQ(desktop.attributeReads, reads);
}

TEST_F(HeartbeatTest, AChangeMarkedWhileTheSnapshotIsReadIsWrittenOnTheNextPass) {
    markContextChanged();
    bool marked = false;
    desktop.duringRead = [&] {
        if (!marked) {
            marked = true;
            markContextChanged();
        }
    };
    double last = monotonicNow();
    writeSnapshotIfDue(path, last);
    ASSERT_TRUE(marked);
    EXPECT_EQ(g_context_dirty, 1);

    // The next pass writes it and, with nothing new, clears the flag.
    removeFile(path);
    writeSnapshotIfDue(path, last);
    EXPECT_TRUE(pathExists(path));
    EXPECT_EQ(g_context_dirty, 0);
}

} // namespace
