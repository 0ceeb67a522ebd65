#include "core/process_state.h"
#include "support/stop_signals.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

// The stop handlers, with a read that only a signal can end.
class StopSignals : public StopSignalsTest {
protected:
    // Blocks the main thread in a read that only a signal can end, while
    // another thread sends `number` to the whole process.
    int readInterruptedBy(int number, int& error) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        std::atomic<bool> returned{false};
        std::thread sender([&, number] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            kill(getpid(), number);
            // A restarted read would block for ever: end it with a byte, so
            // the test fails instead of hanging.
            for (int i = 0; i < 40 && !returned; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!returned)
                (void)!write(fds[1], "x", 1);
        });
        char byte;
        ssize_t n = read(fds[0], &byte, 1);
        error = errno;
        returned = true;
        sender.join();
        close(fds[0]);
        close(fds[1]);
        return static_cast<int>(n);
    }

};

TEST_F(StopSignals, EachEndsABlockedCallOfTheMainThread) {
    struct Case {
        int number;
        bool terminate;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, true}};
    for (const Case& c : cases) {
        g_stop = 0;
        g_terminate_requested = 0;
        int error = 0;
        EXPECT_EQ(readInterruptedBy(c.number, error), -1) << c.number;
        EXPECT_EQ(error, EINTR) << c.number;
        EXPECT_EQ(g_stop, 1) << c.number;
        EXPECT_EQ(g_terminate_requested, c.terminate ? 1 : 0) << c.number;
    }
}

} // namespace
