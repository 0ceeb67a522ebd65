#include "platform/atspi/elements/atspi_cache.h"

#include <gtest/gtest.h>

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
TEST(SnapshotReads, LastUntilTheMainLoopRunsAgain) {
    runMainLoopIdle();
    auto accessible = newAccessible();
    AtspiReads& first = atspiSnapshotReads(accessible.get());
    first.name.keep("Save");
    first.role = ATSPI_ROLE_PUSH_BUTTON;
    first.childCount.keep(0);

    const AtspiReads& again = atspiSnapshotReads(accessible.get());
    EXPECT_TRUE(again.name.asked());
    EXPECT_EQ(again.name.answer(), std::optional<std::string>("Save"));
    EXPECT_EQ(again.role, ATSPI_ROLE_PUSH_BUTTON);

    runMainLoopIdle();
    const AtspiReads& next = atspiSnapshotReads(accessible.get());
    EXPECT_FALSE(next.name.asked());
    EXPECT_FALSE(next.role.has_value());
    EXPECT_FALSE(next.childCount.asked());
    EXPECT_TRUE(next.children.empty());
}

// The reads hold the accessible, so a freed one's address, handed out again
// to a new accessible, never finds the old one's values.
TEST(SnapshotReads, KeepTheirAccessibleAliveAndApart) {
    runMainLoopIdle();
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

    runMainLoopIdle();
    alive = static_cast<GObject*>(g_weak_ref_get(&weak));
    EXPECT_EQ(alive, nullptr);
    if (alive)
        g_object_unref(alive);
    g_weak_ref_clear(&weak);
}

} // namespace
