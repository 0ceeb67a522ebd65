// A test that installs the shell's stop handlers and puts the test runner's
// back afterwards, with the stop flags clear on both sides.
#pragma once

#include "core/process_state.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iterator>

class StopSignalsTest : public testing::Test {
protected:
    void SetUp() override {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], nullptr, &saved_[i]);
        installStopHandler();
        g_stop = 0;
        g_terminate_requested = 0;
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &saved_[i], nullptr);
        g_stop = 0;
        g_terminate_requested = 0;
    }

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction saved_[std::size(kSignals)] {};
};
