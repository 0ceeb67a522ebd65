// What one snapshot has read of the desktop. A snapshot opens a scope at its
// start; within it the window system and accessibility are asked once for
// each value, and everything read ends with the scope, so nothing read for
// one snapshot reaches the next. A scope opened inside another joins it.
#pragma once

#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

// What a scope makes of the hints earlier snapshots left (where the focus
// was, which elements a search found, which values were read): taken as
// where to look first, set aside (each value found as if no snapshot came
// before), or taken scrambled, so that a hint a read does not confirm shows.
// A scope that does not take them leaves none for the next.
enum class SnapshotHints { Taken, SetAside, Scrambled };

class SnapshotScope {
public:
    explicit SnapshotScope(SnapshotHints hints = SnapshotHints::Taken);
    ~SnapshotScope();
    SnapshotScope(const SnapshotScope&) = delete;
    SnapshotScope& operator=(const SnapshotScope&) = delete;

    // The open scope; nullptr between snapshots.
    static SnapshotScope* current();

    // This scope's `Reads`, empty when first asked.
    template <typename Reads>
    Reads& reads() {
        if (joined_)
            return current()->reads<Reads>();
        auto& slot = slots_[std::type_index(typeid(Reads))];
        if (!slot)
            slot = std::make_shared<Reads>();
        return *std::static_pointer_cast<Reads>(slot);
    }

    // The moment (monotonic seconds) by which calls made within the scope
    // end, where one is set: the budget of the walk under way. nullopt: each
    // call has only its own bound.
    std::optional<double> callDeadline() const;
    void setCallDeadline(std::optional<double> deadline);

    SnapshotHints hints() const;

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
    std::optional<double> callDeadline_;
    SnapshotHints hints_ = SnapshotHints::Taken;
    bool joined_ = false;
};

// Sets the open scope's call deadline for its own life and puts back the one
// before; nothing outside a scope.
class CallDeadline {
public:
    explicit CallDeadline(double deadline);
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

private:
    std::optional<double> before_;
};

// The milliseconds a call may wait: `usual`, or less where the open scope's
// call deadline comes sooner; 0 once that deadline has passed.
int snapshotCallTimeoutMs(int usual);

// The open scope's hints; taken outside a scope.
SnapshotHints snapshotHints();

namespace snapshot_scope_detail {
// Keeps a read made outside any scope alive until the next scope opens.
void keepUnscoped(std::shared_ptr<void> reads);
} // namespace snapshot_scope_detail

// The open scope's `Reads`. Outside a scope every call answers new, empty
// reads (so each value is read afresh), which stay valid until the next
// scope opens.
template <typename Reads>
Reads& snapshotReads() {
    if (SnapshotScope* scope = SnapshotScope::current())
        return scope->reads<Reads>();
    auto reads = std::make_shared<Reads>();
    Reads& fresh = *reads;
    snapshot_scope_detail::keepUnscoped(std::move(reads));
    return fresh;
}
