#include "platform/atspi/bus/atspi_process.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace {

// 100 is the application; 110 its sandbox, 111 the web process inside it.
const std::map<int32_t, int32_t> kParents = {
    {100, 1}, {110, 100}, {111, 110}, {200, 1}, {201, 200}, {300, 300},
};

int32_t parentOf(int32_t pid) {
    auto it = kParents.find(pid);
    return it == kParents.end() ? 0 : it->second;
}

TEST(ProcessAncestry, ProcessesAnApplicationStartedBelongToIt) {
    struct Case {
        int32_t pid;
        int32_t ancestor;
        bool descends;
    } cases[] = {
        {110, 100, true},   // a direct child
        {111, 100, true},   // below a sandbox
        {111, 110, true},
        {100, 100, false},  // not its own descendant
        {201, 100, false},  // another application's child
        {100, 110, false},  // a parent is not a descendant
        {300, 100, false},  // a loop in the table ends the search
        {999, 100, false},  // unknown process
        {110, 0, false},
        {0, 100, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processDescendsFrom(c.pid, c.ancestor, parentOf), c.descends) << c.pid << " of " << c.ancestor;
}

TEST(ProcessAncestry, ProcReadsTheRealParent) {
    EXPECT_EQ(parentOfProcess(getpid()), getppid());
    EXPECT_TRUE(processDescendsFrom(getpid(), getppid()));
    EXPECT_FALSE(processDescendsFrom(getppid(), getpid()));
    EXPECT_EQ(parentOfProcess(-1), 0);
}

} // namespace
