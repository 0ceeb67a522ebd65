// Which children of a long list may show, by two collection queries checked
// against the states read in the same snapshot.
#include "platform/atspi/elements/atspi_shown_children.h"

#include "platform/atspi/bus/atspi_batch.h"
#include "platform/atspi/bus/atspi_calls.h"
#include "platform/atspi/bus/atspi_children_query.h"
#include "platform/atspi/bus/atspi_references.h"
#include "platform/atspi/bus/atspi_replies.h"
#include "platform/atspi/bus/atspi_toolkit.h"
#include "platform/atspi/elements/atspi_cache.h"
#include "platform/atspi/elements/atspi_read_ahead.h"
#include "platform/atspi/elements/atspi_reads.h"

#include <dbus/dbus.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Lists of more than two pages of children are worth the two queries and
// the round trip they take (Writer's toolbars of about 64 are not).
constexpr int kLongList = 128;
// A query that names this many matches may have been cut short.
constexpr int kMostMatches = 1024;

// Bus names of toolkits whose query answers disagreed with their states.
std::set<std::string> g_queries_disagree;

// The children of `parent` whose states hold all of `states` (MATCH_ALL)
// or none of them (MATCH_NONE).
DBusMessagePtr childrenInStates(AtspiAccessible* parent, const std::vector<AtspiStateType>& states,
                                dbus_int32_t stateMatch) {
    return atspiChildrenQuery(parent, states, stateMatch, kMostMatches);
}

// The accessibles an answer names, all of `parent`'s application; nullopt
// for an error, a reference that cannot be read, or a list that may be cut.
std::optional<std::vector<GObjectPtr<AtspiAccessible>>> matchesIn(DBusMessage* answer, AtspiAccessible* parent) {
    std::vector<GObjectPtr<AtspiAccessible>> matches;
    const std::string_view own = atspiBusName(parent);
    const bool ok = atspiEachReference(answer, [&](DBusMessageIter* at) {
        auto reference = atspiReadReference(at);
        if (!reference || reference->busName != own)
            return false;
        auto named = atspiAccessibleOf(*reference, parent);
        if (!named || !*named)
            return false;
        matches.push_back(std::move(*named));
        return true;
    });
    if (!ok || matches.size() >= static_cast<size_t>(kMostMatches))
        return std::nullopt;
    return matches;
}

bool holdsState(AtspiStateSet* states, AtspiStateType state) { return atspi_state_set_contains(states, state); }

// Whether an element's states, read in this snapshot, agree with what the
// queries said of it: named among the showing, among those neither visible
// nor showing, or by neither.
bool agrees(AtspiAccessible* accessible, bool namedShowing, bool namedUnseen) {
    auto states = atspiStates(accessible);
    if (!states)
        return !namedShowing && !namedUnseen;
    const bool showing = holdsState(states.get(), ATSPI_STATE_SHOWING);
    const bool unseen = !showing && !holdsState(states.get(), ATSPI_STATE_VISIBLE);
    return showing == namedShowing && unseen == namedUnseen;
}

bool worthAsking(AtspiAccessible* parent) {
    if (!parent || !atspiOnBus(parent) || g_queries_disagree.count(atspiBusName(parent)) ||
        !atspiHidesManyLately(parent))
        return false;
    // Such a toolkit's query goes through the whole list once per child.
    if (atspiChildCount(parent).value_or(0) <= kLongList || atspiSearchCostsSquareOfLists(parent))
        return false;
    GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(parent));
    return collection != nullptr;
}

} // namespace

void atspiAskWhichChildrenMayShow(AtspiAccessible* parent, const std::vector<AtspiAccessible*>& firstChildren) {
    if (!parent || atspiSnapshotReads(parent).childrenMayShow.asked())
        return;
    atspiSnapshotReads(parent).childrenMayShow.keepUnreadable();
    if (!worthAsking(parent))
        return;
    DBusMessagePtr showingAnswer;
    DBusMessagePtr unseenAnswer;
    AtspiBatch batch(parent);
    batch.add(childrenInStates(parent, {ATSPI_STATE_SHOWING}, ATSPI_Collection_MATCH_ALL),
              [&](DBusMessagePtr answer) { showingAnswer = std::move(answer); });
    batch.add(childrenInStates(parent, {ATSPI_STATE_VISIBLE, ATSPI_STATE_SHOWING}, ATSPI_Collection_MATCH_NONE),
              [&](DBusMessagePtr answer) { unseenAnswer = std::move(answer); });
    batch.send();
    auto showing = matchesIn(showingAnswer.get(), parent);
    auto unseen = matchesIn(unseenAnswer.get(), parent);
    if (!showing || !unseen)
        return;
    // Their states are read next in any case; here they check the answer.
    std::set<std::string> namedShowing;
    std::vector<AtspiAccessible*> toCheck;
    for (const auto& match : *showing) {
        namedShowing.insert(atspiObjectName(match.get()));
        toCheck.push_back(match.get());
    }
    for (const auto& match : *unseen)
        toCheck.push_back(match.get());
    for (AtspiAccessible* child : firstChildren)
        if (child)
            toCheck.push_back(child);
    atspiReadStates(toCheck);
    std::set<std::string> mayShow;
    for (const auto& match : *showing)
        mayShow.insert(atspiObjectName(match.get()));
    for (const auto& match : *unseen)
        mayShow.insert(atspiObjectName(match.get()));
    for (AtspiAccessible* accessible : toCheck) {
        const std::string name = atspiObjectName(accessible);
        const bool namedAsShowing = namedShowing.count(name) > 0;
        const bool namedAsUnseen = !namedAsShowing && mayShow.count(name) > 0;
        if (!agrees(accessible, namedAsShowing, namedAsUnseen)) {
            g_queries_disagree.insert(atspiBusName(parent));
            return;
        }
    }
    atspiSnapshotReads(parent).childrenMayShow.keep(std::move(mayShow));
}

bool atspiLeftOutAsHidden(AtspiAccessible* parent, AtspiAccessible* child) {
    // The toolkit's query knows nothing of a child another process serves.
    if (!parent || !child || std::string_view(atspiBusName(parent)) != atspiBusName(child))
        return false;
    const auto& mayShow = atspiSnapshotReads(parent).childrenMayShow.answer();
    return mayShow && !mayShow->count(atspiObjectName(child));
}
