// The states, roles and properties that place elements, asked for many at once.
#include "platform/atspi/elements/atspi_read_ahead.h"

#include "platform/atspi/bus/atspi_connection.h"
#include "platform/atspi/elements/atspi_cache.h"
#include "platform/atspi/bus/atspi_calls.h"
#include "platform/atspi/elements/atspi_reads.h"
#include "platform/atspi/vocabulary/atspi_vocabulary.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

// Of the elements read ahead in one application, how many their states hid.
struct HiddenTally {
    int read = 0;
    int hidden = 0;
};

// By bus name; unique names are never reused on one bus, so the table is
// emptied now and then rather than kept for applications long gone, and
// when the bus is a new one.
std::map<std::string, HiddenTally> g_hidden_tallies;
[[maybe_unused]] const bool g_forgets_names = atspiOnBusChange([] { g_hidden_tallies.clear(); });
constexpr size_t kMostTallies = 64;
// Past this many elements the tally is halved, so it follows what the
// application shows lately.
constexpr int kTallySpan = 512;

HiddenTally& tallyOf(AtspiAccessible* accessible) {
    if (g_hidden_tallies.size() >= kMostTallies)
        g_hidden_tallies.clear();
    return g_hidden_tallies[atspiBusName(accessible)];
}

// A hidden element read with its role and properties costs two calls for
// nothing, the round trip saved about as much as two calls of the helper's
// own time and more of the snapshot's: worth it while no more than one in
// eight of the elements the application listed hid (the GTK fixture one in
// sixteen, Writer one in five), as in an application not read ahead before.
bool worthReadingTogether(const HiddenTally& tally) { return tally.hidden * 8 <= tally.read; }

void count(HiddenTally& tally, const std::vector<AtspiAccessible*>& accessibles) {
    for (AtspiAccessible* accessible : accessibles) {
        auto states = atspiStates(accessible);
        if (!states)
            continue;
        ++tally.read;
        if (atspiHiddenByStates(states.get()))
            ++tally.hidden;
    }
    if (tally.read > kTallySpan) {
        tally.read /= 2;
        tally.hidden /= 2;
    }
}

} // namespace

bool atspiHiddenByStates(AtspiStateSet* states) {
    if (!states)
        return false;
    auto has = [&](AtspiStateType state) { return atspi_state_set_contains(states, state); };
    AtspiShowingFacts showing;
    showing.visible = has(ATSPI_STATE_VISIBLE);
    showing.showing = has(ATSPI_STATE_SHOWING);
    showing.focusable = has(ATSPI_STATE_FOCUSABLE);
    showing.enabled = has(ATSPI_STATE_ENABLED) || has(ATSPI_STATE_SENSITIVE);
    return atspiIsHidden(showing);
}

bool atspiHidesManyLately(AtspiAccessible* accessible) {
    return accessible && !worthReadingTogether(tallyOf(accessible));
}

void atspiCountHiddenUnread(AtspiAccessible* accessible, int count) {
    if (!accessible || count <= 0)
        return;
    HiddenTally& tally = tallyOf(accessible);
    tally.read += count;
    tally.hidden += count;
    if (tally.read > kTallySpan) {
        tally.read /= 2;
        tally.hidden /= 2;
    }
}

void atspiReadPlacementFacts(const std::vector<AtspiAccessible*>& accessibles) {
    auto first = std::find_if(accessibles.begin(), accessibles.end(), [](AtspiAccessible* a) { return a; });
    if (first == accessibles.end())
        return;
    HiddenTally& tally = tallyOf(*first);
    std::vector<AtspiAccessible*> unread;
    for (AtspiAccessible* accessible : accessibles)
        if (accessible && !atspiSnapshotReads(accessible).states)
            unread.push_back(accessible);
    if (worthReadingTogether(tally)) {
        // One whose states are read already and hide it needs nothing more.
        std::vector<AtspiAccessible*> wanted;
        for (AtspiAccessible* accessible : accessibles) {
            if (!accessible)
                continue;
            const auto& states = atspiSnapshotReads(accessible).states;
            if (!(states && atspiHiddenByStates(states->get())))
                wanted.push_back(accessible);
        }
        atspiReadStatesRolesAndProperties(wanted);
        count(tally, unread);
        return;
    }
    atspiReadStates(accessibles);
    count(tally, unread);
    std::vector<AtspiAccessible*> shown;
    for (AtspiAccessible* accessible : accessibles) {
        auto states = atspiStates(accessible);
        if (!atspiHiddenByStates(states.get()))
            shown.push_back(accessible);
    }
    atspiReadRolesAndProperties(shown);
}
