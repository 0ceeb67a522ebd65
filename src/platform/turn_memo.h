// What one turn of the main loop has read of the desktop. A snapshot runs
// within one turn, so its parts ask the desktop once for each value; the
// values are dropped the next time the loop is idle, so nothing read for one
// snapshot is carried into the next.
#pragma once

#include <glib.h>

template <typename Reads>
class TurnMemo {
public:
    // The reads of this turn, empty at its start. Ask again after a bus or
    // server call rather than keep the reference across it.
    Reads& reads() {
        if (!forgetScheduled_) {
            forgetScheduled_ = true;
            g_idle_add_full(G_PRIORITY_HIGH, forget, this, nullptr);
        }
        return reads_;
    }

private:
    static gboolean forget(gpointer self) {
        auto* memo = static_cast<TurnMemo*>(self);
        memo->forgetScheduled_ = false;
        memo->reads_ = Reads{};
        return G_SOURCE_REMOVE;
    }

    Reads reads_{};
    bool forgetScheduled_ = false;
};
