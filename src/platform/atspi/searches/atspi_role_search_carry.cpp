#include "platform/atspi/searches/atspi_role_search_carry.h"

#include <map>

namespace {

// Past that many applications with changes, or answers, they start over.
constexpr size_t kTallied = 256;
constexpr size_t kCarriedSearches = 32;

struct CarriedRoleSearch {
    std::string busName;
    uint64_t mark = 0;
    KeptAccessibles found;
};

struct TreeChanges {
    bool heard = false;
    uint64_t delivered = 0;
    uint64_t forgottenBefore = 0; // the tally holds no change before this one
    std::map<std::string, uint64_t> lastByBusName;
    std::map<std::string, CarriedRoleSearch> carried;
};

TreeChanges& treeChanges() {
    static auto* changes = new TreeChanges;
    return *changes;
}

bool unchangedSince(const TreeChanges& changes, const std::string& busName, uint64_t mark) {
    if (mark < changes.forgottenBefore)
        return false;
    auto last = changes.lastByBusName.find(busName);
    return last == changes.lastByBusName.end() || last->second <= mark;
}

} // namespace

void atspiNoteTreeChangesHeard() { treeChanges().heard = true; }

void atspiNoteTreeChange(const std::string& busName) {
    TreeChanges& changes = treeChanges();
    ++changes.delivered;
    if (changes.lastByBusName.size() >= kTallied && !changes.lastByBusName.contains(busName)) {
        changes.lastByBusName.clear();
        changes.forgottenBefore = changes.delivered;
    }
    changes.lastByBusName[busName] = changes.delivered;
}

std::optional<uint64_t> atspiTreeChangesSoFar() {
    const TreeChanges& changes = treeChanges();
    if (!changes.heard)
        return std::nullopt;
    return changes.delivered;
}

std::optional<std::vector<std::shared_ptr<AtspiElement>>> atspiCarriedRoleSearch(const std::string& key, const std::string& busName) {
    TreeChanges& changes = treeChanges();
    auto known = changes.carried.find(key);
    if (known == changes.carried.end())
        return std::nullopt;
    if (!changes.heard || known->second.busName != busName || !unchangedSince(changes, busName, known->second.mark)) {
        changes.carried.erase(known);
        return std::nullopt;
    }
    return atspiElementsOf(known->second.found);
}

void atspiCarryRoleSearch(const std::string& key, const std::string& busName, KeptAccessibles found, uint64_t mark) {
    TreeChanges& changes = treeChanges();
    if (changes.carried.size() >= kCarriedSearches && !changes.carried.contains(key))
        changes.carried.clear();
    changes.carried[key] = {busName, mark, std::move(found)};
}
