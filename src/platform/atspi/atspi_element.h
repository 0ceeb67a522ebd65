// AT-SPI accessibles behind AXRef, and the one way every bus call is made:
// bounded, counted, and skipped for an application that stopped answering.
#pragma once

#include "platform/atspi/atspi_vocabulary.h"
#include "platform/desktop_inspection.h"
#include "util/gobject_ptr.h"

#include <atspi/atspi.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Blocking calls wait at most this long for an application to answer.
constexpr int kAtspiCallTimeoutMs = 400;
// After a call ran into the timeout, the application gets no further calls
// for this long, so one snapshot of a frozen application waits only once.
constexpr double kAtspiSilenceSeconds = 2.0;

// Brings AT-SPI up on first use; false when there is no accessibility bus.
bool atspiReady();

// Runs `call(GError**)` against the application that owns `accessible`,
// unless that application stopped answering a moment ago. True when the call
// was made and reported no error; a call that took as long as the timeout
// silences the application.
template <typename Call>
bool atspiCall(AtspiAccessible* accessible, Call&& call);

bool atspiApplicationAnswering(AtspiAccessible* accessible);
void atspiNoteCallStart();
bool atspiNoteCallEnd(AtspiAccessible* accessible, gint64 startedUs, GError* error);

template <typename Call>
bool atspiCall(AtspiAccessible* accessible, Call&& call) {
    if (!accessible || !atspiApplicationAnswering(accessible))
        return false;
    atspiNoteCallStart();
    GError* error = nullptr;
    const gint64 started = g_get_monotonic_time();
    std::forward<Call>(call)(&error);
    return atspiNoteCallEnd(accessible, started, error);
}

// Bus calls made since the process started (for the benchmarks).
uint64_t atspiCallCount();

// One accessible. A child taken from a children list is only an index into
// its parent until its first read, so listing many children costs one call
// and only the children a walk really visits cost more.
class AtspiElement final : public AXElement {
public:
    AtspiElement(GObjectPtr<AtspiAccessible> accessible, bool isApplication);
    AtspiElement(std::shared_ptr<AtspiElement> parent, int index);

    // The accessible, resolved on first use; nullptr when it is gone.
    AtspiAccessible* accessible();
    bool isApplication() const { return isApplication_; }

    // The role, read once: an accessible's role does not change.
    std::optional<AtspiRole> role();
    // The AX role text, also read once.
    const std::string& axRole();
    // The role's row of the vocabulary, with this element's states applied.
    AXRoleMapping mapping();

    // Read once per element: one snapshot's walk asks for them several
    // times (presentation, evidence, title), and elements live for one snapshot.
    const std::optional<std::string>& name();
    const std::optional<std::string>& description();
    // False when the state set cannot be read.
    bool hasState(AtspiStateType state);
    bool statesReadable();

    // Within one read of the window's address the document search runs once.
    std::optional<std::string> documentAddress;
    bool documentSearched = false;

private:
    GObjectPtr<AtspiAccessible> accessible_;
    std::shared_ptr<AtspiElement> parent_;
    int index_ = -1;
    bool resolved_ = false;
    bool isApplication_ = false;
    std::optional<AtspiRole> role_;
    std::optional<AXRoleMapping> mapping_;
    std::optional<std::string> axRole_;
    std::optional<std::optional<std::string>> name_;
    std::optional<std::optional<std::string>> description_;
    std::optional<GObjectPtr<AtspiStateSet>> states_;
};

std::shared_ptr<AtspiElement> atspiElement(const AXRef& element);
// Accessibles kept past the elements that held them, and elements again.
using KeptAccessibles = std::vector<GObjectPtr<AtspiAccessible>>;
KeptAccessibles atspiKeepAccessibles(const std::vector<std::shared_ptr<AtspiElement>>& elements);
std::vector<std::shared_ptr<AtspiElement>> atspiElementsOf(const KeptAccessibles& accessibles);
AXRef wrapAccessible(AtspiAccessible* accessible, bool isApplication = false); // takes a new reference

// Small reads shared by the attribute readers and the observer. Each value is
// read from the bus once per snapshot (see atspi_cache.h).
std::optional<AtspiRole> atspiRole(AtspiAccessible* accessible);
std::optional<std::string> atspiName(AtspiAccessible* accessible);
std::optional<std::string> atspiDescription(AtspiAccessible* accessible);
// The state set, or nullptr when it cannot be read.
GObjectPtr<AtspiStateSet> atspiStates(AtspiAccessible* accessible);
bool atspiHasState(AtspiAccessible* accessible, AtspiStateType state);
std::optional<int> atspiChildCount(AtspiAccessible* accessible);
GObjectPtr<AtspiAccessible> atspiChildAt(AtspiAccessible* accessible, int index);
// Read into the snapshot, in one round trip to the application of the first
// of `accessibles`, what is not read yet of each of them: their states, or
// their role, name, description and child count. One of another application
// is left to be read on its own.
void atspiReadStates(const std::vector<AtspiAccessible*>& accessibles);
void atspiReadRolesAndProperties(const std::vector<AtspiAccessible*>& accessibles);
// The object attribute `name` ("" when absent or unreadable).
std::string atspiObjectAttribute(AtspiAccessible* accessible, const char* name);
const char* atspiBusName(AtspiAccessible* accessible);
const char* atspiPath(AtspiAccessible* accessible);
// The object's bus name and path in one text, which names it on the bus.
std::string atspiObjectName(AtspiAccessible* accessible);
// True when both name the same object (bus name and path); false for nullptr.
bool atspiSameAccessible(AtspiAccessible* a, AtspiAccessible* b);
// The process behind a bus name, asked of the bus once per name (unique names
// are never reused); 0 when it cannot be told.
int32_t atspiProcessOf(AtspiAccessible* accessible);
// What a compositor backend matches an accessibility window to its own
// windows by: the owning process and the window's name. nullopt when the
// window is gone or its process cannot be told.
struct AtspiWindowIdentity {
    int32_t pid = 0;
    std::string title;
};
std::optional<AtspiWindowIdentity> atspiWindowIdentity(const AXRef& window);
// One round trip to the application's process (no accessibility call): false
// when it does not answer in time, which silences it like any other call.
bool atspiAnswersPing(AtspiAccessible* accessible);
