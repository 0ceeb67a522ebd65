#include "core/main_loop.h"

#include "core/process_state.h"

#include <glib.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>

namespace {

struct WatchSource {
    GSource base;
    StateWatchSpec* spec;
    gpointer wakeTag;
};

StateWatchSpec& specOf(GSource* source) { return *reinterpret_cast<WatchSource*>(source)->spec; }

// Inside a dispatch the depth is at least 1: a nested loop's pass.
bool heldBack(const StateWatchSpec& spec) { return spec.outermostOnly && g_main_depth() > 0; }

gboolean prepareWatch(GSource* source, gint* timeout) {
    *timeout = -1;
    StateWatchSpec& spec = specOf(source);
    if (heldBack(spec))
        return FALSE;
    const std::optional<double> due = spec.dueIn();
    if (!due)
        return FALSE;
    if (*due <= 0)
        return TRUE;
    // Rounded up: waking early would only cost one more pass.
    *timeout = static_cast<gint>(std::min(std::ceil(*due * 1000.0), static_cast<double>(INT_MAX)));
    return FALSE;
}

gboolean checkWatch(GSource* source) {
    auto* watch = reinterpret_cast<WatchSource*>(source);
    StateWatchSpec& spec = *watch->spec;
    if (watch->wakeTag && (g_source_query_unix_fd(source, watch->wakeTag) & G_IO_IN) && spec.onWake)
        spec.onWake();
    if (heldBack(spec))
        return FALSE;
    const std::optional<double> due = spec.dueIn();
    return due && *due <= 0;
}

gboolean dispatchWatch(GSource* source, GSourceFunc, gpointer) {
    return specOf(source).onDue() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void finalizeWatch(GSource* source) {
    auto* watch = reinterpret_cast<WatchSource*>(source);
    delete watch->spec;
    watch->spec = nullptr;
}

GSourceFuncs g_watchFuncs = {prepareWatch, checkWatch, dispatchWatch, finalizeWatch, nullptr, nullptr};

void drainWake(int fd) {
    uint64_t count = 0;
    while (read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
    }
}

} // namespace

StateWatch::StateWatch(StateWatchSpec spec) {
    source_ = g_source_new(&g_watchFuncs, sizeof(WatchSource));
    auto* watch = reinterpret_cast<WatchSource*>(source_);
    const int fd = spec.wakeFd;
    watch->spec = new StateWatchSpec(std::move(spec));
    watch->wakeTag = fd >= 0 ? g_source_add_unix_fd(source_, fd, G_IO_IN) : nullptr;
    g_source_set_priority(source_, watch->spec->priority);
    g_source_attach(source_, nullptr);
}

StateWatch::~StateWatch() {
    g_source_destroy(source_);
    g_source_unref(source_);
}

bool StateWatch::attached() const { return !g_source_is_destroyed(source_); }

MainLoop::MainLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {
    const int wake = stopWakeFd();
    stopWatch_ = std::make_unique<StateWatch>(StateWatchSpec{
        .dueIn = []() -> std::optional<double> {
            if (g_stop != 0)
                return 0.0;
            return std::nullopt;
        },
        .onDue =
            [this] {
                quit();
                return false;
            },
        .onWake = [wake] { drainWake(wake); },
        .wakeFd = wake,
        .priority = G_PRIORITY_HIGH,
    });
}

MainLoop::~MainLoop() {
    stopWatch_.reset();
    g_main_loop_unref(loop_);
}

void MainLoop::run() {
    if (quitRequested_ || g_stop != 0)
        return;
    g_main_loop_run(loop_);
}

void MainLoop::quit() {
    quitRequested_ = true;
    g_main_loop_quit(loop_);
}
