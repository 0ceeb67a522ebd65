#include "platform/snapshot_scope.h"

#include "util/clock.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Reads {
    std::optional<int> value;
    int asked = 0;
};

// A value as a backend reads it: once per scope.
int readValue(int& serverCalls) {
    Reads& reads = snapshotReads<Reads>();
    if (!reads.value)
        reads.value = ++serverCalls;
    return *reads.value;
}

TEST(SnapshotScope, AValueIsReadOncePerSnapshotAndNeverCarriedIntoTheNext) {
    int serverCalls = 0;
    {
        SnapshotScope snapshot;
        EXPECT_EQ(readValue(serverCalls), 1);
        EXPECT_EQ(readValue(serverCalls), 1);
    }
    {
        SnapshotScope snapshot;
        EXPECT_EQ(readValue(serverCalls), 2);
    }
    EXPECT_EQ(serverCalls, 2);
}

TEST(SnapshotScope, OutsideASnapshotEveryAskReadsAfresh) {
    int serverCalls = 0;
    EXPECT_EQ(SnapshotScope::current(), nullptr);
    EXPECT_EQ(readValue(serverCalls), 1);
    EXPECT_EQ(readValue(serverCalls), 2);
}

TEST(SnapshotScope, AScopeOpenedInsideASnapshotJoinsIt) {
    int serverCalls = 0;
    SnapshotScope snapshot;
    EXPECT_EQ(readValue(serverCalls), 1);
    {
        SnapshotScope inner;
        EXPECT_EQ(SnapshotScope::current(), &snapshot);
        EXPECT_EQ(readValue(serverCalls), 1);
        inner.reads<Reads>().asked = 7;
    }
    // The inner scope's end leaves the snapshot's reads in place.
    EXPECT_EQ(snapshot.reads<Reads>().asked, 7);
    EXPECT_EQ(readValue(serverCalls), 1);
}

// A scope read again for a check keeps its way of taking hints for every
// read made within it, also those of a scope a reader opens inside it.
TEST(SnapshotScope, HintsAreTheOpenScopesAndJoinedScopesTakeThem) {
    EXPECT_EQ(snapshotHints(), SnapshotHints::Taken);
    for (SnapshotHints hints : {SnapshotHints::Taken, SnapshotHints::SetAside, SnapshotHints::Scrambled}) {
        SnapshotScope snapshot(hints);
        EXPECT_EQ(snapshotHints(), hints);
        {
            SnapshotScope inner;
            EXPECT_EQ(inner.hints(), hints);
            EXPECT_EQ(snapshotHints(), hints);
        }
        EXPECT_EQ(snapshotHints(), hints);
    }
    EXPECT_EQ(snapshotHints(), SnapshotHints::Taken);
}

// The walk's budget bounds the calls made within it, a nested walk only
// shortens it, and each puts back what was before.
TEST(SnapshotScope, ACallDeadlineBoundsCallsForItsLife) {
    EXPECT_EQ(snapshotCallTimeoutMs(400), 400) << "outside a scope";
    {
        CallDeadline outside(0);
        EXPECT_EQ(snapshotCallTimeoutMs(400), 400) << "a deadline outside a scope bounds nothing";
    }
    SnapshotScope snapshot;
    EXPECT_EQ(snapshotCallTimeoutMs(400), 400);
    {
        CallDeadline walk(monotonicNow() + 60);
        EXPECT_EQ(snapshotCallTimeoutMs(400), 400) << "a later deadline leaves the usual bound";
        {
            CallDeadline inner(monotonicNow() + 0.2);
            const int bounded = snapshotCallTimeoutMs(400);
            EXPECT_GT(bounded, 0);
            EXPECT_LE(bounded, 200);
            CallDeadline later(monotonicNow() + 30);
            EXPECT_LE(snapshotCallTimeoutMs(400), 200) << "a nested deadline only shortens";
        }
        EXPECT_EQ(snapshotCallTimeoutMs(400), 400);
        CallDeadline past(monotonicNow() - 1);
        EXPECT_EQ(snapshotCallTimeoutMs(400), 0);
    }
    EXPECT_EQ(snapshotCallTimeoutMs(400), 400);
}

} // namespace
