#include "app/run_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool helperOnly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    return helperOnlyModeRequested(static_cast<int>(argv.size()), argv.data());
}

TEST(RunMode, OnlyTheExactArgumentAfterTheProgramNameCounts) {
    struct Case {
        std::vector<std::string> args;
        bool helperOnly;
    } cases[] = {
        {{"shell"}, false},
        {{"shell", "--helper-only"}, true},
        {{"shell", "-v", "x", "--helper-only"}, true},
        {{"shell", "--helper-only", "extra"}, true},
        {{"--helper-only"}, false},
        {{"shell", "--helper-only=1"}, false},
        {{"shell", "--Helper-Only"}, false},
        {{"shell", "--helper-onl"}, false},
        {{"shell", " --helper-only"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helperOnly(c.args), c.helperOnly) << testing::PrintToString(c.args);
}

} // namespace
