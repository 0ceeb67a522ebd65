// The unit tests run the fixed waits (prompt pause, graces, heartbeat) at a
// tenth of their length, so the run is spent working rather than sleeping.
// Tests that time a wait state it through fixedWait and so hold at any scale;
// the integration tests run the real binary at the real lengths.
#include "util/clock.h"

#include <gtest/gtest.h>

namespace {

constexpr double kUnitTestWaitScale = 0.1;

class ShortWaits : public ::testing::Environment {
public:
    void SetUp() override { g_fixed_wait_scale = kUnitTestWaitScale; }
    void TearDown() override { g_fixed_wait_scale = 1.0; }
};

[[maybe_unused]] ::testing::Environment* const kShortWaits = ::testing::AddGlobalTestEnvironment(new ShortWaits);

} // namespace
