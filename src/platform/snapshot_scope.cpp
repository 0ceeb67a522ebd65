#include "platform/snapshot_scope.h"

namespace {

SnapshotScope* g_open = nullptr;

} // namespace

SnapshotScope::SnapshotScope() {
    joined_ = g_open != nullptr;
    if (!joined_)
        g_open = this;
}

SnapshotScope::~SnapshotScope() {
    if (!joined_)
        g_open = nullptr;
}

SnapshotScope* SnapshotScope::current() { return g_open; }
