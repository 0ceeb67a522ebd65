// The tally of announced tree changes, per application.
#include "platform/atspi/events/atspi_tree_changes.h"

#include "platform/atspi/bus/atspi_connection.h"

#include <map>

namespace {

// Past that many applications with changes, the tally starts over.
constexpr size_t kTallied = 256;

struct TreeChanges {
    bool heard = false;
    uint64_t delivered = 0;
    uint64_t forgottenBefore = 0; // the tally holds no change before this one
    std::map<std::string, uint64_t> lastByBusName;
};

TreeChanges& treeChanges() {
    static auto* changes = new TreeChanges;
    return *changes;
}

// Nothing is heard until the listener is registered on the new bus, and a
// mark taken on the old one tells nothing any more.
void forgetBus() {
    TreeChanges& changes = treeChanges();
    changes.heard = false;
    changes.lastByBusName.clear();
    changes.forgottenBefore = ++changes.delivered;
}
[[maybe_unused]] const bool g_forgets_bus = atspiOnBusChange(forgetBus);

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

bool atspiTreeUnchangedSince(const std::string& busName, uint64_t mark) {
    const TreeChanges& changes = treeChanges();
    if (mark < changes.forgottenBefore)
        return false;
    auto last = changes.lastByBusName.find(busName);
    return last == changes.lastByBusName.end() || last->second <= mark;
}
