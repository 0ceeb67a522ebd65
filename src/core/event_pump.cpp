#include "core/event_pump.h"

#include <glib.h>

#include "util/clock.h"

#include <algorithm>

namespace {

gboolean markExpired(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

} // namespace

void runMainContextOnce(double seconds) {
    GMainContext* context = g_main_context_default();
    bool expired = false;
    auto ms = static_cast<guint>(std::max(0.0, seconds) * 1000.0);
    GSource* timer = g_timeout_source_new(ms);
    g_source_set_callback(timer, markExpired, &expired, nullptr);
    g_source_attach(timer, context);
    // A signal can end the poll early without dispatching; keep waiting then,
    // the timer bounds the turn.
    while (!g_main_context_iteration(context, TRUE) && !expired) {
    }
    g_source_destroy(timer);
    g_source_unref(timer);
}

void dispatchPendingEvents(double seconds) {
    GMainContext* context = g_main_context_default();
    const double deadline = monotonicNow() + seconds;
    while (monotonicNow() < deadline && g_main_context_iteration(context, FALSE)) {
    }
}
