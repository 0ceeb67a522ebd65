// The process's one main loop: a GMainLoop on the default main context that
// GTK, WebKit, AT-SPI and the bus connections share, with the loops' own
// states (a stop, a due snapshot, an ended backend) as sources of it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

typedef struct _GMainLoop GMainLoop;
typedef struct _GSource GSource;

// Ends with a stop signal (g_stop) as well as with quit(): its own source
// watches the stop, so a stop that arrives while the loop waits ends it at
// once, and one that came before run() ends it on its first pass.
class MainLoop {
public:
    MainLoop();
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Returns after quit() or a stop; at once when either came first.
    void run();
    void quit();
    bool quitRequested() const { return quitRequested_; }

private:
    GMainLoop* loop_;
    bool quitRequested_ = false;
    std::unique_ptr<class StateWatch> stopWatch_;
};

// What a StateWatch asks on every pass of the main context, before it waits
// and after: the seconds until its state is due (0 or less: due now), or
// nullopt while only an event can make it due. Asking must be cheap and
// change nothing the loop relies on.
using DueIn = std::function<std::optional<double>()>;

struct StateWatchSpec {
    DueIn dueIn{};
    // Runs when due; answers false when the watch has done its work and is
    // to be removed (a state that stays due would otherwise run it again).
    std::function<bool()> onDue{};
    // Runs when wakeFd was readable, before dueIn is asked (to empty a
    // counter that would otherwise keep the wait from starting).
    std::function<void()> onWake{};
    // A descriptor that becomes readable when the state may have changed
    // behind the loop's back (a signal handler's wake, a child's pidfd): the
    // wait ends and dueIn is asked again. -1 for none.
    int wakeFd = -1;
    int priority = 0;  // G_PRIORITY_DEFAULT
    // Never runs inside another source's dispatch (a modal dialog's loop, a
    // snapshot serving pending events): for work that opens dialogs itself.
    bool outermostOnly = false;
};

// A source of the default main context for as long as it lives, or until
// onDue answers false. No timer runs while the state is not due: the wait is
// bounded only by dueIn's seconds.
class StateWatch {
public:
    explicit StateWatch(StateWatchSpec spec);
    ~StateWatch();
    StateWatch(const StateWatch&) = delete;
    StateWatch& operator=(const StateWatch&) = delete;

    // True until onDue answered false.
    bool attached() const;

private:
    GSource* source_;
};
