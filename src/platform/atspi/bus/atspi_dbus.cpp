// Raw calls on the accessibility bus, sent together and waited for within a bound.
#include "platform/atspi/bus/atspi_dbus.h"

#include <glib.h>

#include <string_view>

DBusMessagePtr atspiAskBusDaemon(DBusConnection* bus, const char* method, const char* argument, int timeoutMs) {
    DBusMessagePtr ask(
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method));
    if (!ask)
        return nullptr;
    if (argument && !dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID))
        return nullptr;
    return DBusMessagePtr(dbus_connection_send_with_reply_and_block(bus, ask.get(), timeoutMs, nullptr));
}

namespace {

struct PendingCallUnref {
    void operator()(DBusPendingCall* pending) const { dbus_pending_call_unref(pending); }
};
using PendingCallPtr = std::unique_ptr<DBusPendingCall, PendingCallUnref>;

} // namespace

std::vector<DBusMessagePtr> atspiAskTogether(DBusConnection* bus, const std::vector<DBusMessagePtr>& calls,
                                             int timeoutMs, const std::function<bool()>& stop) {
    std::vector<PendingCallPtr> pending(calls.size());
    if (stop && stop())
        return std::vector<DBusMessagePtr>(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        DBusPendingCall* sent = nullptr;
        if (calls[i] && dbus_connection_send_with_reply(bus, calls[i].get(), &sent, timeoutMs))
            pending[i].reset(sent);
    }
    // libdbus times a blocked call from when the wait on it begins, so a peer
    // that answers nothing would cost the timeout once per call, one after the
    // other. Every call went out at once: once the peer has answered nothing
    // for the timeout, those still waiting are given up. A peer that keeps
    // answering a long batch is waited for.
    const gint64 timeoutUs = gint64{timeoutMs} * 1000;
    gint64 lastAnswer = g_get_monotonic_time();
    bool givenUp = false;
    std::vector<DBusMessagePtr> answers(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        if (!pending[i])
            continue;
        if (!dbus_pending_call_get_completed(pending[i].get())) {
            givenUp = givenUp || g_get_monotonic_time() - lastAnswer >= timeoutUs || (stop && stop());
            if (givenUp) {
                dbus_pending_call_cancel(pending[i].get());
                continue;
            }
        }
        dbus_pending_call_block(pending[i].get());
        answers[i].reset(dbus_pending_call_steal_reply(pending[i].get()));
        const char* error = answers[i] ? dbus_message_get_error_name(answers[i].get()) : nullptr;
        if (answers[i] && !(error && std::string_view(error) == DBUS_ERROR_NO_REPLY))
            lastAnswer = g_get_monotonic_time();
    }
    return answers;
}
