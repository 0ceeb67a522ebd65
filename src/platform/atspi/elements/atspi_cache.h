// What one snapshot has read of each accessible, so the presentation, the
// walks, the searches and the title each ask the bus only once per value.
//
// Nothing is kept from one snapshot to the next. libatspi's own cache, kept
// by the applications' events, goes stale on real applications: Firefox
// marks a page's elements as showing once it has laid them out, and Chromium
// its elements as showing, visible or enabled, drops children and renames its
// window, all without an event. So every snapshot reads each value from the
// bus on its first use, or in its first round trip where the last snapshot
// used it (atspi_replay.h keeps which values those were, never the values).
#pragma once

#include "platform/atspi/elements/atspi_read.h"
#include "util/gobject_ptr.h"

#include <atspi/atspi.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The values read of one accessible in this snapshot (absent, or not asked:
// not read yet).
struct AtspiReads {
    std::optional<AtspiRole> role;
    AtspiRead<std::string> name;
    AtspiRead<std::string> description;
    std::optional<GObjectPtr<AtspiStateSet>> states;
    AtspiRead<int> childCount;
    AtspiRead<AtspiRect> screenExtents;
    AtspiRead<int> characterCount;
    AtspiRead<int> actionCount;
    std::map<int, std::optional<std::string>> actionNames; // by index; nullopt: unreadable
    std::optional<std::string> text; // the text contents, as far as they are read
    bool textWhole = false;          // the text is all of it, as the toolkit gave it
    // Its first characters as the toolkit gave them, read to tell text from
    // child placeholders.
    AtspiRead<std::string> textStart;
    // Its characters up to `replayedTextEnd`, asked with the first round trip
    // because the last snapshot read as far.
    AtspiRead<std::string> replayedText;
    int replayedTextEnd = 0;
    // Its object attributes, and its document's, by name.
    AtspiRead<std::map<std::string, std::string>> attributes;
    AtspiRead<std::map<std::string, std::string>> documentAttributes;
    // Of its children, those that may show by a collection query (object
    // names, atspi_shown_children.h).
    AtspiRead<std::set<std::string>> childrenMayShow;
    // The start and end of its text's first selection.
    AtspiRead<std::pair<int, int>> selection;
    // How far down the scroll pane that holds it is scrolled, from 0 to 1.
    AtspiRead<double> scrolledDown;
    // The address of the document shown below it (AXDocument, AXURL).
    AtspiRead<std::string> documentAddressBelow;
    bool propertiesAsked = false; // name, description and child count at once
    std::optional<GObjectPtr<AtspiAccessible>> parent; // nullptr: it has none
    std::map<int, GObjectPtr<AtspiAccessible>> children;
    // Children are listed a page at a time, in order: up to here so far,
    // none further once a page could not be listed.
    int childrenListedUpTo = 0;
    bool childrenListingStopped = false;
    uint16_t notedKinds = 0; // what the snapshot used of it, noted for the next one's first round trip
};

// The reads of `accessible` in the snapshot under way, dropped when its scope
// ends (snapshot_scope.h). Ask again after a bus call rather than keep the
// answer across it.
AtspiReads& atspiSnapshotReads(AtspiAccessible* accessible);
// The accessibles the snapshot under way has reads of, in no order.
std::vector<AtspiAccessible*> atspiAccessiblesReadSoFar();

// What the snapshot under way has read of the bus itself.
struct AtspiBusReads {
    std::optional<bool> connectionsListed; // false: the bus daemon could not tell
    // What each search below an element found, by element and query: the
    // walks ask some (the focus below the focused element) more than once.
    std::map<std::string, std::vector<GObjectPtr<AtspiAccessible>>> searches;
    std::set<std::string> replayStarted; // bus names whose first call asked what the last snapshot used
};
AtspiBusReads& atspiSnapshotBusReads();
