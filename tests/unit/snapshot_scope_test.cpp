#include "platform/snapshot_scope.h"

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

} // namespace
