// Searches below an element, by collection or by hand, once per snapshot.
#include "platform/atspi/searches/atspi_searches.h"

#include "platform/atspi/elements/atspi_cache.h"
#include "platform/atspi/elements/atspi_placement.h"
#include "platform/atspi/events/atspi_bus_processes.h"
#include "platform/atspi/events/atspi_observer.h"
#include "platform/atspi/searches/atspi_focus_carry.h"

#include <algorithm>
#include <deque>
#include <utility>

using Element = std::shared_ptr<AtspiElement>;

namespace {

// Without the collection interface the window's document and the focused
// element are searched by hand, breadth-first within these bounds.
constexpr int kSearchDepth = 16;
constexpr int kSearchElements = 400;

// The first element at or below `root` that `matches`, breadth-first within
// the given depth and number of elements.
template <typename Match>
Element findBreadthFirst(const Element& root, int maxDepth, int maxElements, Match&& matches) {
    std::deque<std::pair<Element, int>> queue{{root, 0}};
    for (int visited = 0; !queue.empty() && visited < maxElements; ++visited) {
        auto [element, depth] = queue.front();
        queue.pop_front();
        if (matches(element))
            return element;
        if (depth >= maxDepth)
            continue;
        auto children = atspiChildrenOf(element).value_or(std::vector<Element>());
        // The children this search will come to are read in one round trip
        // rather than three each as it meets them.
        const size_t remaining = static_cast<size_t>(maxElements - visited - 1);
        const size_t ahead = remaining > queue.size() ? remaining - queue.size() : 0;
        atspiReadStatesRolesAndProperties(atspiAccessiblesOf(children, 0, ahead));
        for (auto& child : children)
            queue.emplace_back(child, depth + 1);
    }
    return nullptr;
}

GObjectPtr<AtspiMatchRule> matchRuleOf(const AtspiSearchRule& wanted) {
    g_autoptr(GArray) states = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    for (AtspiStateType state : wanted.states)
        g_array_append_val(states, state);
    GObjectPtr<AtspiStateSet> stateSet(atspi_state_set_new(states));
    g_autoptr(GArray) roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    for (AtspiRole role : wanted.roles)
        g_array_append_val(roles, role);
    return GObjectPtr<AtspiMatchRule>(atspi_match_rule_new(
        stateSet.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
        wanted.roles.empty() ? nullptr : roles, ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
}

// One round trip: the toolkit searches its own tree (in canonical order, the
// root left out) for at most `count` matches (0: all). Nullopt when the
// element has no collection interface or the call failed. A toolkit's search
// stops at the border of its process: what an embedded process serves is not
// among the matches.
std::optional<std::vector<Element>> matchesByCollection(const Element& root, const AtspiSearchRule& wanted, int count) {
    AtspiAccessible* accessible = root->accessible();
    GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(accessible));
    if (!collection)
        return std::nullopt;
    auto rule = matchRuleOf(wanted);
    g_autoptr(GArray) matches = nullptr;
    bool ok = atspiCall(accessible, [&](GError** error) {
        matches = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL,
                                               count, TRUE, error);
    });
    std::vector<Element> found;
    for (guint i = 0; matches && i < matches->len; ++i) {
        AtspiAccessible* match = g_array_index(matches, AtspiAccessible*, i);
        // The array hands over a reference of each match.
        g_autoptr(GObject) matchReference = match ? G_OBJECT(match) : nullptr;
        if (match && match != accessible)
            found.push_back(atspiElement(wrapAccessible(match)));
    }
    if (!ok)
        return std::nullopt;
    return found;
}

bool matchesRule(const Element& element, const AtspiSearchRule& wanted) {
    if (!wanted.roles.empty()) {
        auto role = element->role();
        if (!role || std::find(wanted.roles.begin(), wanted.roles.end(), *role) == wanted.roles.end())
            return false;
    }
    for (AtspiStateType state : wanted.states)
        if (!element->hasState(state))
            return false;
    return true;
}

// What a search found, and whether it walked the tree itself (which reads
// the elements it passes into the snapshot's reads).
struct SearchAnswer {
    std::vector<Element> found;
    bool byHand = false;
};

SearchAnswer searchMatches(const Element& root, const AtspiSearchRule& wanted, int count);

// The search of `root` for `wanted` as a key of this snapshot's searches.
std::string searchKey(const Element& root, const AtspiSearchRule& wanted, int count) {
    std::string key = atspiObjectName(root->accessible());
    for (AtspiStateType state : wanted.states)
        key += " s" + std::to_string(state);
    for (AtspiRole role : wanted.roles)
        key += " r" + std::to_string(role);
    return key + " c" + std::to_string(count);
}

bool isFocusSearch(const AtspiSearchRule& wanted) {
    return wanted.roles.empty() && wanted.states.size() == 1 && wanted.states[0] == ATSPI_STATE_FOCUSED;
}

// The search for the focus, carried while no focus event since came from
// elsewhere. A search by hand reads the elements it passes, which the walks
// then find read; walks bounded by time would get less far if it were carried.
SearchAnswer focusSearchAnswer(const Element& root, const AtspiSearchRule& wanted, int count, const std::string& key) {
    const std::optional<uint64_t> mark = atspiFocusEventsSoFar();
    if (!mark)
        return searchMatches(root, wanted, count);
    if (auto carried = atspiCarriedFocusSearch(key, root->accessible()))
        return {std::move(*carried)};
    SearchAnswer answer = searchMatches(root, wanted, count);
    if (!answer.byHand)
        atspiCarryFocusSearch(key, root->accessible(), atspiKeepAccessibles(answer.found), *mark);
    return answer;
}

SearchAnswer searchMatches(const Element& root, const AtspiSearchRule& wanted, int count) {
    auto byCollection = matchesByCollection(root, wanted, count);
    if (byCollection && (!byCollection->empty() || !atspiOtherProcessesMayServeBelow(root)))
        return {std::move(*byCollection)};
    // A collection that found nothing has searched all that the root's own
    // process serves: by hand, only what other processes serve can match.
    const std::string searched = byCollection ? atspiBusName(root->accessible()) : "";
    auto mayMatch = [&](const Element& element) {
        return element != root && (searched.empty() || searched != atspiBusName(element->accessible()));
    };
    std::vector<Element> found;
    findBreadthFirst(root, kSearchDepth, kSearchElements, [&](const Element& element) {
        if (mayMatch(element) && matchesRule(element, wanted))
            found.push_back(element);
        return count > 0 && found.size() >= static_cast<size_t>(count);
    });
    return {std::move(found), true};
}

// An element that holds the focused state with nothing focused below it.
bool holdsFocusItself(const Element& element) {
    return element && element->hasState(ATSPI_STATE_FOCUSED) &&
           atspiFindMatches(element, {{ATSPI_STATE_FOCUSED}, {}}, 1).empty();
}

} // namespace

bool atspiOtherProcessesMayServeBelow(const Element& root) {
    const int32_t pid = atspiProcessOf(root->accessible());
    return pid <= 0 || atspiBusHasProcessStartedBy(pid).value_or(true);
}

std::vector<Element> atspiFindMatches(const Element& root, const AtspiSearchRule& wanted, int count) {
    if (!root->accessible())
        return {};
    const std::string key = searchKey(root, wanted, count);
    const auto& searches = atspiSnapshotBusReads().searches;
    if (auto known = searches.find(key); known != searches.end())
        return atspiElementsOf(known->second);
    SearchAnswer answer = isFocusSearch(wanted) ? focusSearchAnswer(root, wanted, count, key)
                                                : searchMatches(root, wanted, count);
    // Asked again after the bus call: the reads may have been dropped meanwhile.
    atspiSnapshotBusReads().searches[key] = atspiKeepAccessibles(answer.found);
    return std::move(answer.found);
}

Element atspiFocusNamedByEvents(const std::string& busName) {
    for (AtspiAccessible* gained : atspiLatestFocusGains()) {
        if (atspiBusName(gained) != busName)
            continue;
        Element element = atspiElement(wrapAccessible(gained));
        if (holdsFocusItself(element))
            return element;
    }
    return nullptr;
}

Element atspiFocusBelow(const Element& root) {
    if (!root->accessible())
        return nullptr;
    auto focused = atspiFocusedBelow(root);
    if (Element named = atspiFocusNamedByEvents(atspiBusName(root->accessible()))) {
        for (const Element& element : focused)
            if (atspiSameElement(element, named))
                return element;
    }
    while (!focused.empty()) {
        Element last = focused.back();
        if (atspiFindMatches(last, {{ATSPI_STATE_FOCUSED}, {}}, 1).empty())
            return last;
        focused.pop_back();
    }
    return nullptr;
}

std::vector<Element> atspiFocusedBelow(const Element& root) {
    return atspiFindMatches(root, {{ATSPI_STATE_FOCUSED}, {}}, kAtspiFocusedMatches);
}
