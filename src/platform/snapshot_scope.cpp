#include "platform/snapshot_scope.h"

#include "util/clock.h"

#include <algorithm>
#include <cmath>

namespace {

SnapshotScope* g_open = nullptr;

// Reads made between snapshots; only their callers hold them, for the length
// of one call, so a bound of many is only a guard against a reader that
// never opens a scope.
constexpr size_t kUnscopedKept = 256;

std::vector<std::shared_ptr<void>>& unscoped() {
    static auto* kept = new std::vector<std::shared_ptr<void>>;
    return *kept;
}

} // namespace

namespace snapshot_scope_detail {

void keepUnscoped(std::shared_ptr<void> reads) {
    auto& kept = unscoped();
    if (kept.size() >= kUnscopedKept)
        kept.erase(kept.begin(), kept.begin() + kUnscopedKept / 2);
    kept.push_back(std::move(reads));
}

} // namespace snapshot_scope_detail

SnapshotScope::SnapshotScope(SnapshotHints hints) : hints_(hints) {
    joined_ = g_open != nullptr;
    if (joined_)
        return;
    g_open = this;
    unscoped().clear();
}

SnapshotScope::~SnapshotScope() {
    if (!joined_)
        g_open = nullptr;
}

SnapshotScope* SnapshotScope::current() { return g_open; }

std::optional<double> SnapshotScope::callDeadline() const { return joined_ ? g_open->callDeadline_ : callDeadline_; }

void SnapshotScope::setCallDeadline(std::optional<double> deadline) {
    (joined_ ? g_open : this)->callDeadline_ = deadline;
}

SnapshotHints SnapshotScope::hints() const { return joined_ ? g_open->hints_ : hints_; }

SnapshotHints snapshotHints() { return g_open ? g_open->hints() : SnapshotHints::Taken; }

CallDeadline::CallDeadline(double deadline) {
    if (!g_open)
        return;
    before_ = g_open->callDeadline();
    g_open->setCallDeadline(before_ ? std::min(*before_, deadline) : deadline);
}

CallDeadline::~CallDeadline() {
    if (g_open)
        g_open->setCallDeadline(before_);
}

int snapshotCallTimeoutMs(int usual) {
    auto deadline = g_open ? g_open->callDeadline() : std::nullopt;
    if (!deadline)
        return usual;
    const double leftMs = std::ceil((*deadline - monotonicNow()) * 1000.0);
    if (leftMs <= 0)
        return 0;
    return leftMs < usual ? static_cast<int>(leftMs) : usual;
}
