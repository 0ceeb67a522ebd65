// What the snapshot under way has read of each accessible.
#include "platform/atspi/elements/atspi_cache.h"

#include "platform/turn_memo.h"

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

// Never destroyed: a forget may still be scheduled at exit.
TurnMemo<SnapshotReads>& memo() {
    static auto* instance = new TurnMemo<SnapshotReads>;
    return *instance;
}

} // namespace

AtspiBusReads& atspiSnapshotBusReads() { return memo().reads().bus; }

AtspiReads& atspiSnapshotReads(AtspiAccessible* accessible) {
    auto [it, added] = memo().reads().byAccessible.try_emplace(accessible);
    if (added) {
        g_object_ref(accessible);
        it->second.accessible.reset(accessible);
    }
    return it->second.reads;
}
