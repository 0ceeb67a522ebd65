// Searches below an element, by collection or by hand, once per snapshot.
#include "platform/atspi/searches/atspi_searches.h"

#include "platform/atspi/bus/atspi_toolkit.h"
#include "platform/atspi/elements/atspi_cache.h"
#include "platform/atspi/elements/atspi_placement.h"
#include "platform/atspi/events/atspi_bus_processes.h"
#include "platform/atspi/events/atspi_observer.h"
#include "platform/atspi/events/atspi_tree_changes.h"
#include "platform/atspi/searches/atspi_focus_carry.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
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

// One element of a tree searched by hand, with where its children are.
struct SearchedElement {
    Element element;
    std::vector<size_t> children;
};

// The elements in canonical order (each before its children).
std::vector<Element> canonicalOrder(const std::vector<SearchedElement>& tree) {
    std::vector<Element> ordered;
    std::vector<size_t> ahead{0};
    while (!ahead.empty()) {
        const size_t at = ahead.back();
        ahead.pop_back();
        ordered.push_back(tree[at].element);
        ahead.insert(ahead.end(), tree[at].children.rbegin(), tree[at].children.rend());
    }
    return ordered;
}

// The elements at and below `root` in canonical order, as far as the walks
// look (atspiChildrenLookedThrough), so a long list costs no more than its
// first part. Level by level, each level's short lists in one round trip and
// its elements read in another. Nullopt when the tree goes deeper or holds
// more than the search by hand takes, where only the toolkit's own search
// sees it all.
std::optional<std::vector<Element>> treeWithinWalkBounds(const Element& root) {
    std::vector<SearchedElement> tree{{root, {}}};
    std::vector<size_t> level{0};
    for (int depth = 0; !level.empty(); ++depth) {
        std::vector<AtspiAccessible*> parents;
        for (size_t at : level)
            parents.push_back(tree[at].element->accessible());
        atspiListChildren(parents);
        std::vector<size_t> next;
        for (size_t at : level) {
            auto children = atspiChildrenLookedThrough(tree[at].element).value_or(std::vector<Element>());
            if (!children.empty() && depth >= kSearchDepth)
                return std::nullopt;
            for (size_t i = 0; i < children.size(); ++i) {
                if (tree.size() >= static_cast<size_t>(kSearchElements))
                    return std::nullopt;
                tree[at].children.push_back(tree.size());
                next.push_back(tree.size());
                tree.push_back({children[i], {}});
            }
        }
        std::vector<AtspiAccessible*> reached;
        for (size_t at : next)
            reached.push_back(tree[at].element->accessible());
        atspiReadStatesRolesAndProperties(reached);
        level = std::move(next);
    }
    return canonicalOrder(tree);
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

// Roots whose tree was larger than the search by hand takes, with the tree
// changes delivered by then: while their application announces no change,
// they are searched by the toolkit's own search straight away.
constexpr size_t kRootsRemembered = 64;
std::map<std::string, uint64_t> g_beyond_hand_search;

bool knownBeyondHandSearch(const std::string& root, const std::string& busName) {
    auto known = g_beyond_hand_search.find(root);
    if (known == g_beyond_hand_search.end())
        return false;
    if (atspiTreeChangesSoFar() && atspiTreeUnchangedSince(busName, known->second))
        return true;
    g_beyond_hand_search.erase(known);
    return false;
}

void noteBeyondHandSearch(const std::string& root) {
    const std::optional<uint64_t> mark = atspiTreeChangesSoFar();
    if (!mark)
        return;
    if (g_beyond_hand_search.size() >= kRootsRemembered)
        g_beyond_hand_search.clear();
    g_beyond_hand_search[root] = *mark;
}

// The matches among the elements a search by hand within the walks' bounds
// reaches; nullopt when the tree is larger than it takes.
std::optional<std::vector<Element>> matchesWithinWalkBounds(const Element& root, const AtspiSearchRule& wanted,
                                                            int count) {
    const std::string name = atspiObjectName(root->accessible());
    if (knownBeyondHandSearch(name, atspiBusName(root->accessible())))
        return std::nullopt;
    auto tree = treeWithinWalkBounds(root);
    if (!tree) {
        noteBeyondHandSearch(name);
        return std::nullopt;
    }
    std::vector<Element> found;
    for (size_t i = 1; i < tree->size() && (count <= 0 || found.size() < static_cast<size_t>(count)); ++i)
        if (matchesRule((*tree)[i], wanted))
            found.push_back((*tree)[i]);
    return found;
}

SearchAnswer searchMatches(const Element& root, const AtspiSearchRule& wanted, int count) {
    // Where the toolkit's own search would go through every element of a
    // long list (the square of its length in calls inside the application),
    // the search goes by hand no further than the walks read.
    if (atspiSearchCostsSquareOfLists(root->accessible()))
        if (auto found = matchesWithinWalkBounds(root, wanted, count))
            return {std::move(*found), true};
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
