// What the snapshot under way has read of each accessible.
#include "platform/atspi/elements/atspi_cache.h"

#include "platform/snapshot_scope.h"

#include <unordered_map>

namespace {

struct Entry {
    GObjectPtr<AtspiAccessible> accessible; // keeps the key's address its own
    AtspiReads reads;
};

struct SnapshotReads {
    std::unordered_map<AtspiAccessible*, Entry> byAccessible;
    AtspiBusReads bus;
};


} // namespace

AtspiBusReads& atspiSnapshotBusReads() { return snapshotReads<SnapshotReads>().bus; }

std::vector<AtspiAccessible*> atspiAccessiblesReadSoFar() {
    std::vector<AtspiAccessible*> accessibles;
    for (const auto& [accessible, entry] : snapshotReads<SnapshotReads>().byAccessible)
        accessibles.push_back(accessible);
    return accessibles;
}

AtspiReads& atspiSnapshotReads(AtspiAccessible* accessible) {
    auto [it, added] = snapshotReads<SnapshotReads>().byAccessible.try_emplace(accessible);
    if (added) {
        g_object_ref(accessible);
        it->second.accessible.reset(accessible);
    }
    return it->second.reads;
}
