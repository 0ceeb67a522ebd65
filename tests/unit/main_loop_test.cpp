#include "core/main_loop.h"
#include "core/process_state.h"
#include "support/poll_spy.h"
#include "support/stop_signals.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// A wait that a broken wake would leave blocked ends here instead, and the
// test then fails on the poll's answer rather than hanging.
constexpr gint kWaitBoundMs = 5000;

gint bounded(gint timeout) { return timeout < 0 || timeout > kWaitBoundMs ? kWaitBoundMs : timeout; }

using MainLoopTest = StopSignalsTest;

std::optional<double> dueWhen(const bool& flag) {
    if (flag)
        return 0.0;
    return std::nullopt;
}

// The signal lands after the loop's last look at the flag and before its
// wait begins: only the handler's wake can end that wait.
TEST_F(MainLoopTest, AStopSignalJustBeforeTheWaitEndsTheWait) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        g_stop = 0;
        MainLoop loop;
        PollSpy spy;
        bool raised = false;
        bool settled = false;
        gint answer = 0;
        spy.hook = [&](GPollFD* fds, guint count, gint timeout) {
            if (raised || timeout == 0)
                return spy.wait(fds, count, timeout);
            // The first wait only collects what starting the loop woke
            // (attaching a source wakes the context).
            if (!settled) {
                settled = true;
                return spy.wait(fds, count, 0);
            }
            raised = true;
            raise(number);
            answer = spy.wait(fds, count, bounded(timeout));
            return answer;
        };
        loop.run();
        EXPECT_TRUE(raised);
        EXPECT_GT(answer, 0) << "the wait ended on its bound, not on the stop";
        EXPECT_EQ(g_stop, 1);
    }
}

TEST_F(MainLoopTest, AStopBeforeRunEndsItWithoutDispatchingAnything) {
    int dispatched = 0;
    bool due = true;
    StateWatch work({.dueIn = [&] { return dueWhen(due); },
                     .onDue =
                         [&] {
                             ++dispatched;
                             return true;
                         }});
    MainLoop loop;
    g_stop = 1;
    loop.run();
    EXPECT_EQ(dispatched, 0);
}

TEST_F(MainLoopTest, QuitBeforeRunEndsItAtOnce) {
    MainLoop loop;
    PollSpy spy;
    int waits = 0;
    spy.hook = [&](GPollFD* fds, guint count, gint timeout) {
        ++waits;
        return spy.wait(fds, count, bounded(timeout));
    };
    loop.quit();
    loop.run();
    EXPECT_EQ(waits, 0);
    EXPECT_TRUE(loop.quitRequested());
}

// A state is asked again on every pass: one made due by another source's
// dispatch runs on the next pass, with no wait in between.
TEST_F(MainLoopTest, AStateMadeDueByAnotherSourceRunsOnTheNextPassWithoutAWait) {
    MainLoop loop;
    bool marked = false;
    bool first = true;
    StateWatch marker({.dueIn = [&] { return dueWhen(first); },
                       .onDue =
                           [&] {
                               first = false;
                               marked = true;
                               return false;
                           }});
    StateWatch follower({.dueIn = [&] { return dueWhen(marked); },
                         .onDue =
                             [&] {
                                 loop.quit();
                                 return false;
                             },
                         .priority = G_PRIORITY_LOW});
    PollSpy spy;
    int blockingWaits = 0;
    spy.hook = [&](GPollFD* fds, guint count, gint timeout) {
        if (timeout != 0)
            ++blockingWaits;
        return spy.wait(fds, count, bounded(timeout));
    };
    loop.run();
    EXPECT_FALSE(follower.attached());
    EXPECT_EQ(blockingWaits, 0);
}

// The wait is what is left until the state is due, in one piece.
TEST_F(MainLoopTest, TheWaitIsTheTimeLeftUntilTheStateIsDue) {
    MainLoop loop;
    const double due = 30.0;
    StateWatch later({.dueIn = [&]() -> std::optional<double> { return due; },
                      .onDue = [] { return true; }});
    PollSpy spy;
    gint seen = 0;
    spy.hook = [&](GPollFD* fds, guint count, gint timeout) {
        seen = timeout;
        loop.quit();
        return spy.wait(fds, count, 0);
    };
    loop.run();
    EXPECT_EQ(seen, 30000);
}

TEST_F(MainLoopTest, AWatchThatAnswersFalseIsRemovedThoughItsStateStaysDue) {
    int dispatched = 0;
    StateWatch once({.dueIn = []() -> std::optional<double> { return 0.0; },
                     .onDue =
                         [&] {
                             ++dispatched;
                             return false;
                         }});
    for (int i = 0; i < 3; ++i)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(dispatched, 1);
    EXPECT_FALSE(once.attached());
}

// Work that opens a dialog of its own waits until no other source's dispatch
// (a modal loop, a snapshot serving pending events) is under way.
TEST_F(MainLoopTest, AnOutermostWatchNeverRunsInsideAnotherDispatch) {
    bool nesting = false;
    bool nestedDone = false;
    bool ran = false;
    bool ranNested = false;
    StateWatch held({.dueIn = [&] { return dueWhen(!ran); },
                     .onDue =
                         [&] {
                             ran = true;
                             ranNested = nesting;
                             return false;
                         },
                     .priority = G_PRIORITY_LOW,
                     .outermostOnly = true});
    StateWatch nested({.dueIn = [&] { return dueWhen(!nestedDone); },
                       .onDue =
                           [&] {
                               nesting = true;
                               for (int i = 0; i < 3; ++i)
                                   g_main_context_iteration(nullptr, FALSE);
                               nesting = false;
                               nestedDone = true;
                               return false;
                           },
                       .priority = G_PRIORITY_HIGH});
    for (int i = 0; i < 3 && !ran; ++i)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(nestedDone);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ranNested);
}

// A descriptor's readiness makes the loop ask again: a state set behind its
// back (by another thread, say) with a wake is seen without a timer.
TEST_F(MainLoopTest, AReadableWakeDescriptorEndsTheWaitAndTheStateIsAskedAgain) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    MainLoop loop;
    bool set = false;
    bool drained = false;
    StateWatch woken({.dueIn = [&] { return dueWhen(set); },
                      .onDue =
                          [&] {
                              loop.quit();
                              return false;
                          },
                      .onWake =
                          [&] {
                              char byte;
                              drained = read(fds[0], &byte, 1) == 1;
                          },
                      .wakeFd = fds[0]});
    PollSpy spy;
    gint answer = 0;
    spy.hook = [&](GPollFD* polled, guint count, gint timeout) {
        if (timeout == 0 || set)
            return spy.wait(polled, count, timeout);
        set = true;
        EXPECT_EQ(write(fds[1], "x", 1), 1);
        answer = spy.wait(polled, count, bounded(timeout));
        return answer;
    };
    loop.run();
    EXPECT_GT(answer, 0);
    EXPECT_TRUE(drained);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
