#include "capture/snapshot_heartbeat.h"
#include "capture_test_trees.h"
#include "core/context_events.h"
#include "core/main_loop.h"
#include "support/poll_spy.h"
#include "support/memory_desktop.h"
#include "support/temp_folder.h"
#include "util/clock.h"
#include "util/files.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

namespace {

// The heartbeat at its real length for one test, so no wait it causes can
// pass for a short step.
struct RealWaits {
    RealWaits() : saved(g_fixed_wait_scale) { g_fixed_wait_scale = 1.0; }
    ~RealWaits() { g_fixed_wait_scale = saved; }
    double saved;
};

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

// A change already queued when the pass starts (the application that lost
// the front telling so) is in this snapshot and costs no second one.
TEST_F(HeartbeatTest, AChangeQueuedBeforeThePassIsInItsSnapshotAlone) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    markContextChanged();
    g_idle_add(
        [](gpointer) -> gboolean {
            markContextChanged();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    last = monotonicNow();
    writeSnapshotIfDue(path, last);
    const int first = sequence();
    ASSERT_GT(first, 0);
    EXPECT_EQ(g_context_dirty, 0);
    auto written = Json::parse(readWholeFile(path).value_or("{}"), nullptr, false);
    EXPECT_EQ(written.value("context_changed_at", 0.0), g_context_changed_at);

    writeSnapshotIfDue(path, last);
    EXPECT_EQ(sequence(), first) << "nothing new: no second snapshot";
}

// An activation that arrives while a snapshot reads a large tree gets its
// own snapshot at once instead of waiting for that one.
TEST_F(HeartbeatTest, ASnapshotGivesWayOnceInARowToAWaitingChange) {
    using namespace capture_test;
    desktop.load(desktopWithWindow(el("w", "AXWindow", {{"AXTitle", "Inbox"}},
                                      Json::array({el("l", "AXStaticText", {{"AXValue", "Quarterly notes"}})})),
                                   {{"trusted", true}, {"frontmost", kPid}}));
    writeSnapshotIfDue(path, last);
    ASSERT_GT(sequence(), 0);

    bool waiting = false;
    int asked = 0;
    desktop.changeWaiting = [&] {
        ++asked;
        return waiting;
    };
    struct Case {
        const char* what;
        bool dirty;
        bool waiting;
        int written; // snapshots written by the pass
    } cases[] = {
        {"a heartbeat with nothing waiting", false, false, 1},
        {"a heartbeat with a change waiting", false, true, 0},
        {"the heartbeat again, the change still waiting: it does not give way twice", false, true, 1},
        {"a change's snapshot with another waiting", true, true, 0},
        {"that change's snapshot again", false, true, 1},
        {"a change's snapshot with nothing waiting", true, false, 1},
    };
    for (const auto& c : cases) {
        waiting = c.waiting;
        asked = 0;
        if (c.dirty)
            markContextChanged();
        last = -std::numeric_limits<double>::infinity();
        const int sequenceBefore = sequence();
        auto searches = [&] {
            return desktop.readsByAttribute["AXFocusedUIElement"] + desktop.readsByAttribute["AXChildren"];
        };
        const int searchesBefore = searches();
        writeSnapshotIfDue(path, last);
        EXPECT_EQ(sequence(), sequenceBefore + c.written) << c.what;
        if (c.written == 0) {
            EXPECT_GT(asked, 0) << c.what;
            EXPECT_EQ(searches(), searchesBefore) << c.what << ": no search once it gave way";
            EXPECT_EQ(last, -std::numeric_limits<double>::infinity()) << c.what << ": the snapshot stays due";
            EXPECT_EQ(g_context_dirty, c.dirty ? 1 : 0) << c.what << ": a change stays to be written";
        } else {
            EXPECT_EQ(g_context_dirty, 0) << c.what;
        }
    }
}

// On the loop: a change an event handler marks is written on the very next
// pass, with no wait before it, and the loop then waits for the heartbeat
// in one piece.
TEST_F(HeartbeatTest, OnTheLoopAChangeIsWrittenOnTheNextPassWithoutAWait) {
    RealWaits realWaits;
    MainLoop loop;
    SnapshotHeartbeat heartbeat(path, monotonicNow());
    bool eventPending = true;
    StateWatch event({.dueIn = [&]() -> std::optional<double> {
                          if (eventPending)
                              return 0.0;
                          return std::nullopt;
                      },
                      .onDue =
                          [&] {
                              eventPending = false;
                              markContextChanged();
                              return false;
                          }});
    PollSpy spy;
    std::vector<gint> beforeTheWrite;
    gint afterTheWrite = 0;
    spy.hook = [&](GPollFD* fds, guint count, gint timeout) {
        if (sequence() == 0) {
            beforeTheWrite.push_back(timeout);
            // A wait here is the fault; bounded so the test fails, not hangs.
            return spy.wait(fds, count, timeout < 0 ? 20000 : std::min(timeout, 20000));
        }
        afterTheWrite = timeout;
        loop.quit();
        return spy.wait(fds, count, 0);
    };
    loop.run();
    EXPECT_GT(sequence(), 0);
    EXPECT_EQ(g_context_dirty, 0);
    EXPECT_TRUE(std::all_of(beforeTheWrite.begin(), beforeTheWrite.end(), [](gint t) { return t == 0; }))
        << "the loop waited before writing the change";
    EXPECT_GT(afterTheWrite, 4000) << "at rest the loop waits for the heartbeat, not a step";
    EXPECT_LE(afterTheWrite, 5000);
}

// The heartbeat counts from the end of the last write: a snapshot that
// takes long neither shortens the next beat nor makes it due at once.
TEST_F(HeartbeatTest, OnTheLoopTheBeatCountsFromTheEndOfALongSnapshot) {
    RealWaits realWaits;
    bool slow = false;
    desktop.duringRead = [&] {
        if (!slow) {
            slow = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    };
    MainLoop loop;
    SnapshotHeartbeat heartbeat(path);
    PollSpy spy;
    gint afterTheWrite = 0;
    int written = 0;
    spy.hook = [&](GPollFD* fds, guint count, gint timeout) {
        if (sequence() == 0 || timeout == 0)
            return spy.wait(fds, count, timeout);
        written = sequence();
        afterTheWrite = timeout;
        loop.quit();
        return spy.wait(fds, count, 0);
    };
    loop.run();
    ASSERT_TRUE(slow);
    EXPECT_GT(written, 0);
    EXPECT_EQ(sequence(), written) << "one write, not a second one at once";
    EXPECT_GE(afterTheWrite, 4900);
    EXPECT_LE(afterTheWrite, 5000);
}

} // namespace
