// Searches by role, carried while the application announces no tree change.
#include "platform/atspi/searches/atspi_role_search_carry.h"

#include "platform/atspi/events/atspi_tree_changes.h"
#include "platform/snapshot_scope.h"

#include <map>

namespace {

// Past that many answers, they start over.
constexpr size_t kCarriedSearches = 32;

struct CarriedRoleSearch {
    std::string busName;
    uint64_t mark = 0;
    KeptAccessibles found;
};

std::map<std::string, CarriedRoleSearch>& carriedSearches() {
    static auto* carried = new std::map<std::string, CarriedRoleSearch>;
    return *carried;
}

} // namespace

std::optional<std::vector<std::shared_ptr<AtspiElement>>> atspiCarriedRoleSearch(const std::string& key, const std::string& busName) {
    const SnapshotHints hints = snapshotHints();
    if (hints == SnapshotHints::SetAside)
        return std::nullopt;
    // A wrong hint: no element of the role, and no change announced since.
    if (hints == SnapshotHints::Scrambled)
        return std::vector<std::shared_ptr<AtspiElement>>();
    auto& carried = carriedSearches();
    auto known = carried.find(key);
    if (known == carried.end())
        return std::nullopt;
    if (!atspiTreeChangesSoFar() || known->second.busName != busName ||
        !atspiTreeUnchangedSince(busName, known->second.mark)) {
        carried.erase(known);
        return std::nullopt;
    }
    return atspiElementsOf(known->second.found);
}

void atspiCarryRoleSearch(const std::string& key, const std::string& busName, KeptAccessibles found, uint64_t mark) {
    if (snapshotHints() != SnapshotHints::Taken)
        return;
    auto& carried = carriedSearches();
    if (carried.size() >= kCarriedSearches && !carried.contains(key))
        carried.clear();
    carried[key] = {busName, mark, std::move(found)};
}
