// Which values the last snapshot of each application used, asked first in the next.
#include "platform/atspi/elements/atspi_replay.h"

#include "platform/atspi/elements/atspi_cache.h"
#include "platform/atspi/bus/atspi_calls.h"
#include "platform/snapshot_scope.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

// A snapshot of a page uses about 1000 elements; past this, the rest are read
// as the walks reach them.
constexpr size_t kMostEntries = 4096;
// Unique bus names are never reused: the table starts over past this many.
constexpr size_t kMostApplications = 16;

struct NotedReads {
    std::vector<AtspiReplayEntry> entries;
    std::map<AtspiAccessible*, size_t> indexOf;
};

// By bus name: what the snapshot under way (or the last one) used.
std::map<std::string, NotedReads>& noted() {
    static auto* table = new std::map<std::string, NotedReads>;
    return *table;
}

int g_unnoted = 0;

} // namespace

AtspiUnnoted::AtspiUnnoted() { ++g_unnoted; }
AtspiUnnoted::~AtspiUnnoted() { --g_unnoted; }

namespace {

// The entry of `accessible` in what the snapshot under way used, added when
// new; nullptr when its application's replay has not started in this
// snapshot or the table is full.
AtspiReplayEntry* entryOf(AtspiAccessible* accessible) {
    const std::string bus = atspiBusName(accessible);
    if (!atspiSnapshotBusReads().replayStarted.contains(bus) || snapshotHints() != SnapshotHints::Taken)
        return nullptr;
    NotedReads& table = noted()[bus];
    auto [it, added] = table.indexOf.try_emplace(accessible, table.entries.size());
    if (!added)
        return &table.entries[it->second];
    if (table.entries.size() >= kMostEntries) {
        table.indexOf.erase(it);
        return nullptr;
    }
    g_object_ref(accessible);
    table.entries.push_back({GObjectPtr<AtspiAccessible>(accessible), 0});
    return &table.entries.back();
}

bool noting(AtspiAccessible* accessible) { return g_unnoted == 0 && accessible && atspiOnBus(accessible); }

} // namespace

void atspiNoteRead(AtspiAccessible* accessible, AtspiReadKind kind) {
    if (!noting(accessible))
        return;
    auto& reads = atspiSnapshotReads(accessible);
    if (reads.notedKinds & kind)
        return;
    if (AtspiReplayEntry* entry = entryOf(accessible)) {
        entry->kinds |= kind;
        reads.notedKinds |= kind;
    }
}

void atspiNoteTextRead(AtspiAccessible* accessible, int end) {
    if (!noting(accessible) || end <= 0)
        return;
    if (AtspiReplayEntry* entry = entryOf(accessible)) {
        entry->kinds |= kAtspiReadTextFromStart;
        entry->textEnd = std::max(entry->textEnd, end);
    }
}

void atspiNoteActionNameRead(AtspiAccessible* accessible, int index) {
    if (!noting(accessible) || index < 0)
        return;
    if (AtspiReplayEntry* entry = entryOf(accessible)) {
        entry->kinds |= kAtspiReadActionNames;
        entry->actionNamesEnd = std::max(entry->actionNamesEnd, index + 1);
    }
}

void atspiKeepForNextReplay(AtspiAccessible* application, std::vector<AtspiReplayEntry> replay) {
    if (!application || !atspiOnBus(application))
        return;
    NotedReads& table = noted()[atspiBusName(application)];
    for (auto& entry : replay) {
        auto [it, added] = table.indexOf.try_emplace(entry.accessible.get(), table.entries.size());
        if (!added) {
            table.entries[it->second].kinds |= entry.kinds;
            table.entries[it->second].textEnd = std::max(table.entries[it->second].textEnd, entry.textEnd);
            table.entries[it->second].actionNamesEnd =
                std::max(table.entries[it->second].actionNamesEnd, entry.actionNamesEnd);
        } else if (table.entries.size() < kMostEntries)
            table.entries.push_back(std::move(entry));
        else
            table.indexOf.erase(it);
    }
}

std::vector<AtspiReplayEntry> atspiStartReplay(AtspiAccessible* application) {
    if (!application || !atspiOnBus(application))
        return {};
    const std::string bus = atspiBusName(application);
    if (!atspiSnapshotBusReads().replayStarted.insert(bus).second)
        return {};
    // Without hints nothing is asked ahead, and what libatspi keeps of the
    // application's elements from before (values its events update) is
    // read again.
    if (snapshotHints() != SnapshotHints::Taken) {
        atspi_accessible_clear_cache(application);
        return {};
    }
    auto& table = noted();
    NotedReads last;
    if (auto it = table.find(bus); it != table.end()) {
        last = std::move(it->second);
        table.erase(it);
    }
    if (table.size() >= kMostApplications)
        table.clear();
    table[bus] = {};
    // The application's own reads lead: its answer tells whether it answers.
    std::vector<AtspiReplayEntry> replay;
    for (auto& entry : last.entries)
        if (entry.accessible.get() != application)
            replay.push_back(std::move(entry));
    return replay;
}
