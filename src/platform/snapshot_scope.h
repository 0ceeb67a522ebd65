// What one snapshot has read of the desktop. A snapshot opens a scope at its
// start; within it the window system and accessibility are asked once for
// each value, and everything read ends with the scope, so nothing read for
// one snapshot reaches the next. A scope opened inside another joins it.
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

class SnapshotScope {
public:
    SnapshotScope();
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
        return *static_cast<Reads*>(slot.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
    bool joined_ = false;
};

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
