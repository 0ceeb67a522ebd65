// The one way every bus call to an application is made: bounded, counted,
// and skipped for an application that stopped answering; and what names an
// accessible on the bus.
#pragma once

#include "platform/atspi/bus/atspi_connection.h"
#include "platform/atspi/bus/atspi_dbus.h"

#include <atspi/atspi.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// After a call ran into the timeout, the application gets no further calls
// for this long, so one snapshot of a frozen application waits only once.
constexpr double kAtspiSilenceSeconds = 2.0;

// Runs `call(GError**)` against the application that owns `accessible`,
// unless that application stopped answering a moment ago or the walk under
// way has no time left. True when the call was made and reported no error; a
// call that took as long as the usual timeout silences the application.
template <typename Call>
bool atspiCall(AtspiAccessible* accessible, Call&& call);

bool atspiApplicationAnswering(AtspiAccessible* accessible);
// Bounds the next libatspi call by the time the snapshot's walk has left
// (snapshot_scope.h), else by the usual timeout; false when none is left.
bool atspiBoundNextCall();
void atspiNoteCallStart();
bool atspiNoteCallEnd(AtspiAccessible* accessible, gint64 startedUs, GError* error);

template <typename Call>
bool atspiCall(AtspiAccessible* accessible, Call&& call) {
    if (!accessible || !atspiApplicationAnswering(accessible) || !atspiBoundNextCall())
        return false;
    atspiNoteCallStart();
    GError* error = nullptr;
    const gint64 started = g_get_monotonic_time();
    std::forward<Call>(call)(&error);
    return atspiNoteCallEnd(accessible, started, error);
}

// Bus calls made since the process started, and the round trips to
// applications they took (for the benchmarks).
uint64_t atspiCallCount();
uint64_t atspiRoundTripCount();

// Calls straight on the bus, for what libatspi asks in more round trips
// than needed or not at all, of an accessible with a place on the bus:
// `method` of `interface`, or of the accessible interface, on its own
// object (nullptr when it has no place), and
// every call of `calls` asked of the application behind `owner` at once,
// under the same bounds as atspiCall (answers as atspiAskTogether gives them;
// none for a silenced application).
bool atspiOnBus(AtspiAccessible* accessible);
DBusMessagePtr atspiInterfaceCall(AtspiAccessible* accessible, const char* interface, const char* method);
// A call of `method` with integer arguments; nullptr when it cannot be built.
DBusMessagePtr atspiCallWithIntegers(AtspiAccessible* accessible, const char* interface, const char* method,
                                     const std::vector<dbus_int32_t>& values);
DBusMessagePtr atspiAccessibleCall(AtspiAccessible* accessible, const char* method);
std::vector<DBusMessagePtr> atspiAskApplication(AtspiAccessible* owner, const std::vector<DBusMessagePtr>& calls);
// True for an error that says the toolkit has no such call at all.
bool atspiMeansUnanswered(const char* errorName);
// True for an error that the bus library or the bus daemon gave for want of
// an answer (none came in time, the peer is gone); false without an error.
bool atspiMeansNoAnswer(const char* errorName);
// True for libatspi's desktop, whose children libatspi knows without asking.
bool atspiIsDesktop(AtspiAccessible* accessible);

const char* atspiBusName(AtspiAccessible* accessible);
const char* atspiPath(AtspiAccessible* accessible);
// The object's bus name and path in one text, which names it on the bus.
std::string atspiObjectName(AtspiAccessible* accessible);
// True when both name the same object (bus name and path); false for nullptr.
bool atspiSameAccessible(AtspiAccessible* a, AtspiAccessible* b);
// The process behind a bus name, asked of the bus once per name (unique names
// are never reused); 0 when it cannot be told.
int32_t atspiProcessOf(AtspiAccessible* accessible);
// One round trip to the application's process (no accessibility call): false
// when it does not answer in time, which silences it like any other call.
bool atspiAnswersPing(AtspiAccessible* accessible);
