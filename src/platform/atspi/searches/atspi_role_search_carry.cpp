// Searches by role, carried while the application announces no tree change.
#include "platform/atspi/searches/atspi_role_search_carry.h"

#include "platform/atspi/bus/atspi_connection.h"
#include "platform/atspi/events/atspi_tree_changes.h"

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

// The elements found on a bus that went away are not found again.
[[maybe_unused]] const bool g_forgets_bus = atspiOnBusChange([] { carriedSearches().clear(); });

} // namespace

std::optional<std::vector<std::shared_ptr<AtspiElement>>> atspiCarriedRoleSearch(const std::string& key, const std::string& busName) {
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
    auto& carried = carriedSearches();
    if (carried.size() >= kCarriedSearches && !carried.contains(key))
        carried.clear();
    carried[key] = {busName, mark, std::move(found)};
}
