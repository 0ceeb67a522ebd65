// Bounded, counted calls to applications, and the silence of one that stopped answering.
#include "platform/atspi/bus/atspi_calls.h"

#include "core/context_events.h"
#include "platform/snapshot_scope.h"
#include "util/gobject_ptr.h"

#include <map>
#include <optional>
#include <string_view>

namespace {

uint64_t g_atspi_calls = 0;
uint64_t g_atspi_round_trips = 0;
// Bus name -> the process behind it.
std::map<std::string, int32_t> g_process_of;
// Bus name of a silenced application -> monotonic microseconds it stays silent until.
std::map<std::string, gint64> g_silenced_until;

// Bus names are handed out again on a new bus.
void forgetNames() {
    g_process_of.clear();
    g_silenced_until.clear();
}
[[maybe_unused]] const bool g_forgets_names = atspiOnBusChange(forgetNames);

constexpr gint64 kSilenceUs = static_cast<gint64>(kAtspiSilenceSeconds * 1e6);
void silence(AtspiAccessible* accessible) {
    g_silenced_until[atspiBusName(accessible)] = g_get_monotonic_time() + kSilenceUs;
}

// A call this long ran into the timeout (the bus library does not always say so).
constexpr gint64 kTimedOutUs = static_cast<gint64>(kAtspiCallTimeoutMs) * 1000 * 9 / 10;

// Hands a libdbus error on as the GError an atspiCall expects.
void passOn(DBusError& failure, GError** error) {
    if (!dbus_error_is_set(&failure))
        return;
    g_set_error_literal(error, g_quark_from_static_string("tockwise-dbus"), 1, failure.message ? failure.message : "");
    dbus_error_free(&failure);
}

// Where `accessible` is asked directly on the bus.
struct Peer {
    DBusConnection* bus;
    const char* busName;
    const char* path;
};

std::optional<Peer> peerOf(AtspiAccessible* accessible) {
    AtspiObject* object = accessible ? ATSPI_OBJECT(accessible) : nullptr;
    if (!object || !object->app || !object->app->bus || !object->app->bus_name || !object->path)
        return std::nullopt;
    return Peer{object->app->bus, object->app->bus_name, object->path};
}

} // namespace

const char* atspiBusName(AtspiAccessible* accessible) {
    AtspiObject* object = ATSPI_OBJECT(accessible);
    return (object && object->app && object->app->bus_name) ? object->app->bus_name : "";
}

const char* atspiPath(AtspiAccessible* accessible) {
    AtspiObject* object = ATSPI_OBJECT(accessible);
    return (object && object->path) ? object->path : "";
}

std::string atspiObjectName(AtspiAccessible* accessible) {
    return std::string(atspiBusName(accessible)) + ' ' + atspiPath(accessible);
}

bool atspiApplicationAnswering(AtspiAccessible* accessible) {
    auto it = g_silenced_until.find(atspiBusName(accessible));
    if (it == g_silenced_until.end())
        return true;
    if (g_get_monotonic_time() < it->second)
        return false;
    g_silenced_until.erase(it);
    return true;
}

bool atspiBoundNextCall() {
    const int timeout = snapshotCallTimeoutMs(kAtspiCallTimeoutMs);
    if (timeout <= 0)
        return false;
    atspi_set_timeout(timeout, -1);
    return true;
}

void atspiNoteCallStart() { ++g_atspi_calls; }

bool atspiNoteCallEnd(AtspiAccessible* accessible, gint64 startedUs, GError* error) {
    ++g_atspi_round_trips;
    if (g_get_monotonic_time() - startedUs >= kTimedOutUs)
        silence(accessible);
    if (!error)
        return true;
    g_error_free(error);
    return false;
}

uint64_t atspiCallCount() { return g_atspi_calls; }
uint64_t atspiRoundTripCount() { return g_atspi_round_trips; }

bool atspiMeansUnanswered(const char* errorName) {
    for (const char* name : {DBUS_ERROR_UNKNOWN_METHOD, DBUS_ERROR_UNKNOWN_INTERFACE, DBUS_ERROR_NOT_SUPPORTED,
                             DBUS_ERROR_INVALID_ARGS})
        if (errorName && std::string_view(errorName) == name)
            return true;
    return false;
}

bool atspiMeansNoAnswer(const char* errorName) {
    if (!errorName)
        return false;
    for (const char* name : {DBUS_ERROR_NO_REPLY, DBUS_ERROR_TIMEOUT, DBUS_ERROR_TIMED_OUT, DBUS_ERROR_DISCONNECTED,
                             DBUS_ERROR_SERVICE_UNKNOWN, DBUS_ERROR_NAME_HAS_NO_OWNER, DBUS_ERROR_NO_MEMORY})
        if (std::string_view(errorName) == name)
            return true;
    return false;
}

bool atspiIsDesktop(AtspiAccessible* accessible) {
    GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    return desktop.get() == accessible;
}

bool atspiOnBus(AtspiAccessible* accessible) { return peerOf(accessible).has_value(); }

DBusMessagePtr atspiInterfaceCall(AtspiAccessible* accessible, const char* interface, const char* method) {
    auto peer = peerOf(accessible);
    if (!peer)
        return nullptr;
    return DBusMessagePtr(dbus_message_new_method_call(peer->busName, peer->path, interface, method));
}

DBusMessagePtr atspiCallWithIntegers(AtspiAccessible* accessible, const char* interface, const char* method,
                                     const std::vector<dbus_int32_t>& values) {
    DBusMessagePtr call = atspiInterfaceCall(accessible, interface, method);
    if (!call)
        return nullptr;
    DBusMessageIter iter;
    dbus_message_iter_init_append(call.get(), &iter);
    for (dbus_int32_t value : values)
        if (!dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &value))
            return nullptr;
    return call;
}

DBusMessagePtr atspiAccessibleCall(AtspiAccessible* accessible, const char* method) {
    return atspiInterfaceCall(accessible, "org.a11y.atspi.Accessible", method);
}

// One call to the application as far as silencing goes: one that took as
// long as the timeout silences it.
std::vector<DBusMessagePtr> atspiAskApplication(AtspiAccessible* owner, const std::vector<DBusMessagePtr>& calls) {
    auto peer = peerOf(owner);
    const int timeout = snapshotCallTimeoutMs(kAtspiCallTimeoutMs);
    if (!peer || !atspiApplicationAnswering(owner) || timeout <= 0)
        return std::vector<DBusMessagePtr>(calls.size());
    for (const auto& call : calls)
        if (call)
            atspiNoteCallStart();
    // A snapshot that gives way to a front window change is dropped unwritten:
    // it need not wait for the rest of a long batch.
    auto answers = atspiAskTogether(peer->bus, calls, timeout, snapshotGivesWay);
    ++g_atspi_round_trips;
    // A long batch may take longer than one call's timeout while every answer
    // comes: only a call that went unanswered in the usual time silences the
    // application, not one the walk's budget cut short.
    const bool cutShort = timeout < kAtspiCallTimeoutMs;
    for (size_t i = 0; i < calls.size() && !snapshotGivesWay() && !cutShort; ++i) {
        if (!calls[i])
            continue;
        if (!answers[i] || atspiMeansNoAnswer(dbus_message_get_error_name(answers[i].get()))) {
            silence(owner);
            break;
        }
    }
    return answers;
}

bool atspiSameAccessible(AtspiAccessible* a, AtspiAccessible* b) {
    return a && b && std::string_view(atspiBusName(a)) == atspiBusName(b) &&
           std::string_view(atspiPath(a)) == atspiPath(b);
}

bool atspiAnswersPing(AtspiAccessible* accessible) {
    auto peer = peerOf(accessible);
    if (!peer)
        return false;
    return atspiCall(accessible, [&](GError** error) {
        DBusMessagePtr ping(dbus_message_new_method_call(peer->busName, "/", "org.freedesktop.DBus.Peer", "Ping"));
        if (!ping) {
            g_set_error_literal(error, g_quark_from_static_string("tockwise-ping"), 1, "no memory");
            return;
        }
        DBusError failure;
        dbus_error_init(&failure);
        DBusMessagePtr reply(
            dbus_connection_send_with_reply_and_block(peer->bus, ping.get(), kAtspiCallTimeoutMs, &failure));
        passOn(failure, error);
    });
}

int32_t atspiProcessOf(AtspiAccessible* accessible) {
    const std::string busName = atspiBusName(accessible);
    if (busName.empty())
        return 0;
    if (auto it = g_process_of.find(busName); it != g_process_of.end())
        return it->second;
    guint pid = 0;
    // A silenced application is not asked, and not remembered either.
    if (!atspiCall(accessible, [&](GError** error) { pid = atspi_accessible_get_process_id(accessible, error); }))
        return 0;
    g_process_of[busName] = static_cast<int32_t>(pid);
    return static_cast<int32_t>(pid);
}
