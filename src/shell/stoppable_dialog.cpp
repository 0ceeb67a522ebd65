#include "shell/stoppable_dialog.h"

#include "shell/core_services.h"

namespace {

// Often enough that a stop is never noticeably late, rare enough to cost nothing.
constexpr guint kStopCheckMilliseconds = 100;

struct StopWatch {
    GtkDialog* dialog = nullptr;
    bool ended = false;
};

gboolean endOnStop(gpointer data) {
    auto* watch = static_cast<StopWatch*>(data);
    if (!core().stopRequested())
        return G_SOURCE_CONTINUE;
    watch->ended = true;
    gtk_dialog_response(watch->dialog, GTK_RESPONSE_DELETE_EVENT);
    return G_SOURCE_REMOVE;
}

} // namespace

int runDialogUntilStopped(GtkDialog* dialog) {
    if (core().stopRequested())
        return GTK_RESPONSE_DELETE_EVENT;
    StopWatch watch{dialog};
    const guint source = g_timeout_add(kStopCheckMilliseconds, endOnStop, &watch);
    const int response = gtk_dialog_run(dialog);
    if (!watch.ended)
        g_source_remove(source);
    return response;
}
