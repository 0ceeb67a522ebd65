#include "capture/snapshot_heartbeat.h"
#include "core/context_events.h"
#include "support/memory_desktop.h"
#include "support/temp_folder.h"
#include "util/clock.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace {

// The rule both loops share: a dirty context writes at once, a clean one
// only when the heartbeat is due.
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
        g_context_dirty = 0;  // a process starts dirty
    }
    void TearDown() override {
        setDesktopInspection(nullptr);
        g_context_dirty = 1;
    }

    // The sequence number of the snapshot on disk, 0 before the first.
    int sequence() {
        auto text = readWholeFile(path);
        return text ? Json::parse(*text, nullptr, false).value("sequence", 0) : 0;
    }

    TempFolder temp;
    ScopedEnv dataHome{"XDG_DATA_HOME", (temp / "xdg").c_str()};
    MemoryDesktop desktop;
    std::string path = temp / "frontmost.json";
    double last = -std::numeric_limits<double>::infinity();
};

TEST_F(HeartbeatTest, FirstCallWritesThenOnlyADirtyContextOrTheHeartbeatDoes) {
    writeSnapshotIfDue(path, last);
    int first = sequence();
    ASSERT_GT(first, 0);
    EXPECT_NEAR(last, monotonicNow(), 0.5);

    const int reads = desktop.attributeReads;
    writeSnapshotIfDue(path, last);
    EXPECT_EQ(sequence(), first) << "clean and not due: nothing written";
    EXPECT_EQ(desktop.attributeReads, reads) << "nor read";

    markContextChanged();
    writeSnapshotIfDue(path, last);
    EXPECT_EQ(sequence(), first + 1);
    EXPECT_EQ(g_context_dirty, 0);

    std::this_thread::sleep_for(std::chrono::duration<double>(fixedWait(kHeartbeatSeconds) + 0.05));
    writeSnapshotIfDue(path, last);
    EXPECT_EQ(sequence(), first + 2) << "the heartbeat was due";
}

TEST_F(HeartbeatTest, HeartbeatCountsFromTheLastWrite) {
    const double beat = fixedWait(kHeartbeatSeconds);
    last = monotonicNow() - beat * 0.8;
    writeSnapshotIfDue(path, last);
    EXPECT_EQ(sequence(), 0) << "not yet due";

    last = monotonicNow() - beat - 0.01;
    writeSnapshotIfDue(path, last);
    int written = sequence();
    EXPECT_GT(written, 0);
    EXPECT_NEAR(last, monotonicNow(), 0.5) << "the write restarts the beat";
    writeSnapshotIfDue(path, last);
    EXPECT_EQ(sequence(), written);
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
    last = monotonicNow();
    writeSnapshotIfDue(path, last);
    ASSERT_TRUE(marked);
    EXPECT_EQ(g_context_dirty, 1);

    // The next pass writes it and, with nothing new, clears the flag.
    int first = sequence();
    writeSnapshotIfDue(path, last);
    EXPECT_EQ(sequence(), first + 1);
    EXPECT_EQ(g_context_dirty, 0);
}

} // namespace
