// Small reads of one accessible, shared by the attribute readers, the walks
// and the observer. Each value is read from the bus once per snapshot (see
// atspi_cache.h); name, description, child count and parent come in one
// GetAll where the toolkit answers it.
#pragma once

#include "platform/atspi/bus/atspi_batch.h"
#include "platform/atspi/bus/atspi_dbus.h"
#include "platform/atspi/elements/atspi_replay.h"
#include "util/gobject_ptr.h"

#include <atspi/atspi.h>

#include <optional>
#include <string>
#include <vector>

std::optional<AtspiRole> atspiRole(AtspiAccessible* accessible);
std::optional<std::string> atspiName(AtspiAccessible* accessible);
std::optional<std::string> atspiDescription(AtspiAccessible* accessible);
// The state set, or nullptr when it cannot be read.
GObjectPtr<AtspiStateSet> atspiStates(AtspiAccessible* accessible);
bool atspiHasState(AtspiAccessible* accessible, AtspiStateType state);
std::optional<int> atspiChildCount(AtspiAccessible* accessible);
// The length of its text; nullopt without a text or when it cannot be read.
// Those of several go out in one round trip to the first one's application.
std::optional<int> atspiCharacterCount(AtspiAccessible* accessible);
void atspiReadCharacterCounts(const std::vector<AtspiAccessible*>& accessibles);
// Characters `start` up to `end` of its text as the toolkit gives them,
// asked straight on the bus; nullopt when the call fails.
std::optional<std::string> atspiTextRange(AtspiAccessible* accessible, int start, int end);
// Up to `length` of its text's first characters, as the toolkit gives them,
// once its length is read; nullopt without a text or when unreadable. Read
// once per snapshot, those of several in one round trip.
std::optional<std::string> atspiTextStart(AtspiAccessible* accessible, int length);
void atspiReadTextStarts(const std::vector<AtspiAccessible*>& accessibles, int length);
// The parent: as it came with the properties where they were read in this
// snapshot, else asked on its own; nullptr for none or when unreadable.
GObjectPtr<AtspiAccessible> atspiParent(AtspiAccessible* accessible);
// Read into the snapshot, in one round trip to the application of the first
// of `accessibles`, what is not read yet of each of them: their states, or
// their role, name, description and child count, or all of them. One of
// another application is left to be read on its own.
void atspiReadStates(const std::vector<AtspiAccessible*>& accessibles);
void atspiReadRolesAndProperties(const std::vector<AtspiAccessible*>& accessibles);
void atspiReadStatesRolesAndProperties(const std::vector<AtspiAccessible*>& accessibles);
// As atspiReadStatesRolesAndProperties, of elements a search found holding
// the focus and of `alsoRead`, and with it the length of each focused one's
// text: the focus's text is what a snapshot reads of it next.
void atspiReadFocused(const std::vector<AtspiAccessible*>& focused, const std::vector<AtspiAccessible*>& alsoRead);
// Whether the application of `accessible` answers, asked with the call a
// snapshot makes of it first anyway: its name, description and child count,
// read into the snapshot. A toolkit that answers no GetAll, or an accessible
// read already, is pinged instead. With it go the values of `replay` this
// snapshot has not read, and last the calls `more` adds, in the same round
// trip (none when the application was pinged).
bool atspiAnswersPropertiesCall(AtspiAccessible* accessible, const std::vector<AtspiReplayEntry>& replay = {},
                                const AtspiMoreCalls& more = {});
// The window's extents on the screen, read once per snapshot.
std::optional<AtspiRect> atspiScreenExtents(AtspiAccessible* accessible);
// What a snapshot reads of a window, in one round trip: its states, role and
// properties, and its extents once snapshots have asked for them, with the
// calls `more` adds (none when there is nothing to read of it).
void atspiReadWindow(AtspiAccessible* accessible, const AtspiMoreCalls& more = {});
// The number of actions and the name of action `index`, read once per
// snapshot; nullopt when there is none or it cannot be read. The counts of
// several elements, or the names at one index, go out in one round trip to
// the first one's application.
std::optional<int> atspiActionCount(AtspiAccessible* accessible);
std::optional<std::string> atspiActionName(AtspiAccessible* accessible, int index);
void atspiReadActionCounts(const std::vector<AtspiAccessible*>& accessibles);
void atspiReadActionNames(const std::vector<AtspiAccessible*>& accessibles, int index);
// The object attribute `name`, and the document attribute `name` of one with
// a document ("" when absent or unreadable); each element's are read once per
// snapshot.
std::string atspiObjectAttribute(AtspiAccessible* accessible, const char* name);
std::string atspiDocumentAttribute(AtspiAccessible* accessible, const char* name);
