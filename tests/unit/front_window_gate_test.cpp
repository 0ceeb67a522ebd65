#include "platform/front_window_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

FrontWindowGate<int>* g_gate = nullptr;
std::vector<std::optional<int>> g_announced;

void record() { g_announced.push_back(g_gate->announced()); }

// Runs the main loop for longer than a passing "nothing in front" may last.
void waitPastTheSettle() {
    const gint64 until = g_get_monotonic_time() + (kNoFrontSettleMilliseconds + 60) * 1000;
    while (g_get_monotonic_time() < until)
        g_main_context_iteration(nullptr, FALSE);
}

constexpr int kWait = -1; // in a sequence: let the settle time pass

TEST(FrontWindowGate, OneAnnouncementPerSwitchAndNothingInFrontOnlyOnceItLasts) {
    const std::optional<int> none;
    struct Case {
        const char* what;
        std::vector<int> steps; // window numbers, 0 for nothing in front, kWait
        std::vector<std::optional<int>> announced;
    } cases[] = {
        {"a switch through nothing", {2, 0, 3}, {2, 3}},
        {"back to the same window through nothing", {2, 0, 2}, {2}},
        {"nothing that lasts", {2, 0, kWait}, {2, none}},
        {"nothing twice, then a window", {2, 0, 0, kWait, 3}, {2, none, 3}},
        {"the same window again", {2, 2}, {2}},
        {"nothing while nothing was announced", {0, kWait}, {}},
    };
    for (const auto& c : cases) {
        FrontWindowGate<int> gate(record);
        g_gate = &gate;
        g_announced.clear();
        gate.reset(std::nullopt);
        for (int step : c.steps) {
            if (step == kWait)
                waitPastTheSettle();
            else
                gate.frontIs(step == 0 ? none : std::optional<int>(step));
        }
        waitPastTheSettle();
        EXPECT_EQ(g_announced, c.announced) << c.what;
    }
    g_gate = nullptr;
}

TEST(FrontWindowGate, AResetAnnouncesNothingAndEndsASettle) {
    FrontWindowGate<int> gate(record);
    g_gate = &gate;
    g_announced.clear();
    gate.reset(5);
    gate.frontIs(5);
    gate.frontIs(std::nullopt);
    gate.reset(7);
    waitPastTheSettle();
    EXPECT_TRUE(g_announced.empty());
    EXPECT_EQ(gate.announced(), 7);
    g_gate = nullptr;
}

} // namespace
