// Stands in for the default main context's poll while it lives, so a test
// sees each wait of the loop (its timeout) and may act just before it.
#pragma once

#include <glib.h>

#include <functional>

class PollSpy {
public:
    // Answers what the poll answers; `wait` calls the real one.
    using Hook = std::function<gint(GPollFD* fds, guint count, gint timeout)>;

    PollSpy() : previous_(g_main_context_get_poll_func(nullptr)) {
        current() = this;
        g_main_context_set_poll_func(nullptr, &PollSpy::poll);
    }
    ~PollSpy() {
        g_main_context_set_poll_func(nullptr, previous_);
        current() = nullptr;
    }
    PollSpy(const PollSpy&) = delete;
    PollSpy& operator=(const PollSpy&) = delete;

    gint wait(GPollFD* fds, guint count, gint timeout) { return previous_(fds, count, timeout); }

    Hook hook;

private:
    static PollSpy*& current() {
        static PollSpy* spy = nullptr;
        return spy;
    }
    static gint poll(GPollFD* fds, guint count, gint timeout) {
        PollSpy* spy = current();
        return spy->hook ? spy->hook(fds, count, timeout) : spy->wait(fds, count, timeout);
    }

    GPollFunc previous_;
};
