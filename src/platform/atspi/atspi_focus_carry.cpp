#include "platform/atspi/atspi_focus_carry.h"

#include "platform/atspi/atspi_observer.h"

#include <algorithm>
#include <map>

namespace {

struct CarriedFocusSearch {
    uint64_t mark = 0; // the focus events delivered before the answer was known
    std::string root;
    KeptAccessibles found;
};

// Roots whose focus is carried; past that many, the answers start over.
constexpr size_t kCarriedFocusSearches = 32;

std::map<std::string, CarriedFocusSearch>& carriedFocusSearches() {
    static auto* carried = new std::map<std::string, CarriedFocusSearch>;
    return *carried;
}

// True when no focus event since the answer came from another element.
bool focusUnmovedSince(const CarriedFocusSearch& search) {
    auto sources = atspiFocusEventSourcesSince(search.mark);
    if (!sources)
        return false;
    for (const std::string& source : *sources) {
        const bool known = source == search.root ||
                           std::any_of(search.found.begin(), search.found.end(), [&](const auto& accessible) {
                               return atspiObjectName(accessible.get()) == source;
                           });
        if (!known)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<std::shared_ptr<AtspiElement>>> atspiCarriedFocusSearch(const std::string& key) {
    auto& carried = carriedFocusSearches();
    auto known = carried.find(key);
    if (known == carried.end())
        return std::nullopt;
    const std::optional<uint64_t> now = atspiFocusEventsSoFar();
    if (!now || !focusUnmovedSince(known->second)) {
        carried.erase(known);
        return std::nullopt;
    }
    auto found = atspiElementsOf(known->second.found);
    for (const auto& element : found)
        if (!element->statesReadable() || !element->hasState(ATSPI_STATE_FOCUSED))
            return std::nullopt;
    // Asked again after the bus calls of the check.
    if (auto checked = carried.find(key); checked != carried.end())
        checked->second.mark = *now;
    return found;
}

void atspiCarryFocusSearch(const std::string& key, AtspiAccessible* root, KeptAccessibles found,
                           std::optional<uint64_t> mark) {
    auto& carried = carriedFocusSearches();
    if (!mark)
        return;
    std::erase_if(carried, [](const auto& entry) { return !atspiFocusEventSourcesSince(entry.second.mark); });
    if (carried.size() >= kCarriedFocusSearches && !carried.contains(key))
        carried.clear();
    carried[key] = {*mark, atspiObjectName(root), std::move(found)};
}
