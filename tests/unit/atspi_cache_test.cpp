#include "platform/atspi/elements/atspi_cache.h"

#include "platform/snapshot_scope.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

GObjectPtr<AtspiAccessible> newAccessible() {
    return GObjectPtr<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_new(ATSPI_TYPE_ACCESSIBLE, nullptr)));
}

void runMainLoopIdle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A value read in one snapshot must never answer for the next one: an
// application changes what it reports without telling anyone.
TEST(SnapshotReads, LastForTheSnapshotAndEndWithIt) {
    auto accessible = newAccessible();
    {
        SnapshotScope snapshot;
        AtspiReads& first = atspiSnapshotReads(accessible.get());
        first.name.keep("Save");
        first.role = ATSPI_ROLE_PUSH_BUTTON;
        first.childCount.keep(0);

        // A main loop turned inside the snapshot (a bus call's wait) leaves them.
        runMainLoopIdle();
        const AtspiReads& again = atspiSnapshotReads(accessible.get());
        EXPECT_TRUE(again.name.asked());
        EXPECT_EQ(again.name.answer(), std::optional<std::string>("Save"));
        EXPECT_EQ(again.role, ATSPI_ROLE_PUSH_BUTTON);
    }

    SnapshotScope next;
    const AtspiReads& reads = atspiSnapshotReads(accessible.get());
    EXPECT_FALSE(reads.name.asked());
    EXPECT_FALSE(reads.role.has_value());
    EXPECT_FALSE(reads.childCount.asked());
    EXPECT_TRUE(reads.children.empty());
}

// The reads hold the accessible, so a freed one's address, handed out again
// to a new accessible, never finds the old one's values.
TEST(SnapshotReads, KeepTheirAccessibleAliveAndApart) {
    auto snapshot = std::make_unique<SnapshotScope>();
    auto accessible = newAccessible();
    AtspiAccessible* raw = accessible.get();
    GWeakRef weak;
    g_weak_ref_init(&weak, raw);
    atspiSnapshotReads(raw).name.keep("Old");
    accessible.reset();
    GObject* alive = static_cast<GObject*>(g_weak_ref_get(&weak));
    EXPECT_NE(alive, nullptr);
    if (alive)
        g_object_unref(alive);

    auto other = newAccessible();
    EXPECT_NE(other.get(), raw);
    EXPECT_FALSE(atspiSnapshotReads(other.get()).name.asked());

    snapshot.reset();
    alive = static_cast<GObject*>(g_weak_ref_get(&weak));
    EXPECT_EQ(alive, nullptr);
    if (alive)
        g_object_unref(alive);
    g_weak_ref_clear(&weak);
}

} // namespace
