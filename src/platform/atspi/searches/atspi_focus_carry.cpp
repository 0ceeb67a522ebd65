// Searches for the focus, carried while no focus event tells otherwise.
#include "platform/atspi/searches/atspi_focus_carry.h"

#include "platform/atspi/bus/atspi_connection.h"
#include "platform/atspi/events/atspi_observer.h"
#include "platform/atspi/elements/atspi_reads.h"
#include "platform/snapshot_scope.h"

#include <algorithm>
#include <map>

namespace {

struct CarriedFocusSearch {
    uint64_t mark = 0; // the focus events delivered before the answer was known
    KeptAccessibles found;
    std::vector<std::string> quiet; // the objects whose focus events leave the answer standing
};

// Roots whose focus is carried; past that many, the answers start over.
constexpr size_t kCarriedFocusSearches = 32;

std::map<std::string, CarriedFocusSearch>& carriedFocusSearches() {
    static auto* carried = new std::map<std::string, CarriedFocusSearch>;
    return *carried;
}

// By the object name of the element the path went up from.
std::map<std::string, KeptAccessibles>& carriedAncestors() {
    static auto* carried = new std::map<std::string, KeptAccessibles>;
    return *carried;
}

// The elements found on a bus that went away are not found again.
[[maybe_unused]] const bool g_forgets_bus = atspiOnBusChange([] {
    carriedFocusSearches().clear();
    carriedAncestors().clear();
});

KeptAccessibles copied(const KeptAccessibles& accessibles) {
    KeptAccessibles copy;
    for (const auto& accessible : accessibles)
        copy.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(accessible.get())));
    return copy;
}

// True when no focus event since the answer came from another element.
bool focusUnmovedSince(const CarriedFocusSearch& search) {
    auto sources = atspiFocusEventSourcesSince(search.mark);
    if (!sources)
        return false;
    return std::all_of(sources->begin(), sources->end(), [&](const std::string& source) {
        return std::find(search.quiet.begin(), search.quiet.end(), source) != search.quiet.end();
    });
}

// Whether `root` is among the first ancestors of `accessible`, as this
// snapshot reads them (with the element's properties, mostly read already).
bool isBelow(AtspiAccessible* accessible, AtspiAccessible* root) {
    constexpr int kMaxAncestors = 64;
    GObjectPtr<AtspiAccessible> at = atspiParent(accessible);
    for (int i = 0; at && i < kMaxAncestors; ++i) {
        if (atspiSameAccessible(at.get(), root))
            return true;
        at = atspiParent(at.get());
    }
    return false;
}

// The carried answer `kept` of a search below `root` when what this snapshot
// reads of it confirms it: each element still holds the focus, below `root`.
// Where one lost it, or none held it, nothing read says where it is now, and
// the tree is searched.
std::optional<std::vector<std::shared_ptr<AtspiElement>>> standingAnswer(const KeptAccessibles& kept,
                                                                         AtspiAccessible* root) {
    if (kept.empty())
        return std::nullopt;
    auto found = atspiElementsOf(kept);
    // Their role, properties and text are read next wherever the answer
    // stands: asked with the states that tell whether it does, in one round
    // trip.
    std::vector<AtspiAccessible*> accessibles;
    KeptAccessibles ancestors;
    for (const auto& element : found) {
        accessibles.push_back(element->accessible());
        for (auto& ancestor : atspiCarriedAncestors(element->accessible()))
            ancestors.push_back(std::move(ancestor));
    }
    atspiReadFocused(accessibles, atspiBorrowed(ancestors));
    for (const auto& element : found)
        if (!element->statesReadable() || !element->hasState(ATSPI_STATE_FOCUSED) ||
            !isBelow(element->accessible(), root))
            return std::nullopt;
    return found;
}

// The answer carried for a search other than `key` (of another root or
// count); none when there is no other.
KeptAccessibles otherAnswer(const std::string& key) {
    auto& carried = carriedFocusSearches();
    auto other = carried.upper_bound(key);
    if (other == carried.end())
        other = carried.begin();
    if (other == carried.end() || other->first == key)
        return {};
    return copied(other->second.found);
}

} // namespace

std::optional<std::vector<std::shared_ptr<AtspiElement>>> atspiCarriedFocusSearch(const std::string& key,
                                                                                   AtspiAccessible* root) {
    const SnapshotHints hints = snapshotHints();
    if (hints == SnapshotHints::SetAside)
        return std::nullopt;
    // A wrong hint: another search's answer, and no event says otherwise.
    if (hints == SnapshotHints::Scrambled)
        return standingAnswer(otherAnswer(key), root);
    auto& carried = carriedFocusSearches();
    auto known = carried.find(key);
    if (known == carried.end())
        return std::nullopt;
    const std::optional<uint64_t> now = atspiFocusEventsSoFar();
    if (!now || !focusUnmovedSince(known->second)) {
        carried.erase(known);
        return std::nullopt;
    }
    auto holding = standingAnswer(known->second.found, root);
    if (!holding)
        return std::nullopt;
    // Asked again after the bus calls of the check.
    if (auto checked = carried.find(key); checked != carried.end())
        checked->second.mark = *now;
    return holding;
}

void atspiCarryFocusSearch(const std::string& key, AtspiAccessible* root, KeptAccessibles found, uint64_t mark) {
    if (snapshotHints() != SnapshotHints::Taken)
        return;
    auto& carried = carriedFocusSearches();
    std::erase_if(carried, [](const auto& entry) { return !atspiFocusEventSourcesSince(entry.second.mark); });
    if (carried.size() >= kCarriedFocusSearches && !carried.contains(key))
        carried.clear();
    // The root itself never matches, so its focus leaves the answer as it is.
    std::vector<std::string> quiet{atspiObjectName(root)};
    for (const auto& accessible : found)
        quiet.push_back(atspiObjectName(accessible.get()));
    carried[key] = {mark, std::move(found), std::move(quiet)};
}

KeptAccessibles atspiCarriedAncestors(AtspiAccessible* element) {
    const SnapshotHints hints = snapshotHints();
    if (!element || hints == SnapshotHints::SetAside)
        return {};
    auto& carried = carriedAncestors();
    auto known = carried.find(atspiObjectName(element));
    if (known == carried.end())
        return {};
    KeptAccessibles ancestors = copied(known->second);
    // A wrong hint: the path read from the top down.
    if (hints == SnapshotHints::Scrambled)
        std::reverse(ancestors.begin(), ancestors.end());
    return ancestors;
}

void atspiCarryAncestors(AtspiAccessible* element, KeptAccessibles ancestors) {
    if (snapshotHints() != SnapshotHints::Taken)
        return;
    auto& carried = carriedAncestors();
    if (carried.size() >= kCarriedFocusSearches)
        carried.clear();
    carried[atspiObjectName(element)] = std::move(ancestors);
}
