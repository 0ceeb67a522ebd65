// Which values the last snapshot of each application used, of which
// elements, so that the next snapshot asks them all in its first round trip
// instead of one level of the tree at a time. Only the questions are kept:
// every value is still read from the bus in the snapshot that uses it.
#pragma once

#include "util/gobject_ptr.h"

#include <atspi/atspi.h>

#include <cstdint>
#include <vector>

enum AtspiReadKind : uint16_t {
    kAtspiReadStates = 1u << 0,
    kAtspiReadRole = 1u << 1,
    kAtspiReadProperties = 1u << 2, // name, description, child count and parent, in one GetAll
    kAtspiReadChildren = 1u << 3,
    kAtspiReadExtents = 1u << 4,
    kAtspiReadCharacterCount = 1u << 5,
    kAtspiReadAttributes = 1u << 6,
    kAtspiReadDocumentAttributes = 1u << 7,
    kAtspiReadTextFromStart = 1u << 8,
    kAtspiReadChildrenPage = 1u << 9, // the first page of a long list of children, by a collection query
    kAtspiReadActionCount = 1u << 10,
    kAtspiReadActionNames = 1u << 11,
};

struct AtspiReplayEntry {
    GObjectPtr<AtspiAccessible> accessible;
    uint16_t kinds = 0;
    int textEnd = 0; // of its text read from the start, the furthest character
    int actionNamesEnd = 0; // of its actions' names, one past the furthest index read
};

// Notes that the snapshot under way used `kind` of `accessible`, once its
// application's replay has started in this snapshot.
void atspiNoteRead(AtspiAccessible* accessible, AtspiReadKind kind);
// Notes that it used the characters of `accessible`'s text up to `end`.
void atspiNoteTextRead(AtspiAccessible* accessible, int end);
// Notes that it used the name of its action `index`.
void atspiNoteActionNameRead(AtspiAccessible* accessible, int index);

// While one lives, reads are not noted: what a replay's answers or a check of
// them read is no use of those values.
class AtspiUnnoted {
public:
    AtspiUnnoted();
    ~AtspiUnnoted();
    AtspiUnnoted(const AtspiUnnoted&) = delete;
    AtspiUnnoted& operator=(const AtspiUnnoted&) = delete;
};

// Once per snapshot and application, at its first call: what its last
// snapshot used, the application itself first. From then on the uses of this
// snapshot are noted for the next one. Empty on later calls.
std::vector<AtspiReplayEntry> atspiStartReplay(AtspiAccessible* application);
// Hands back a replay that went unasked (its snapshot gave way to a front
// window change and is dropped), for the application's next snapshot.
void atspiKeepForNextReplay(AtspiAccessible* application, std::vector<AtspiReplayEntry> replay);
