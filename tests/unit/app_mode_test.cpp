#include "app/app_mode.h"
#include "backend/missing_backend_alert.h"
#include "backend/supervision_loop.h"
#include "backend_process_fixture.h"
#include "core/context_events.h"
#include "core/data_locations.h"
#include "support/memory_desktop.h"
#include "util/json.h"

#include <gtest/gtest.h>

namespace {

// The whole app-mode run on its one loop, with a small script as the
// bundle's backend and the in-memory desktop.
class AppModeRun : public BackendProcessTest {
protected:
    void SetUp() override {
        BackendProcessTest::SetUp();
        setDesktopInspection(&desktop);
        forgetHeadlessWindowAddressForTesting();
        createFolderWithParents(projectRoot());
        frontmost = localFrontmostPath();
    }
    void TearDown() override {
        setDesktopInspection(nullptr);
        g_context_dirty = 0;
        BackendProcessTest::TearDown();
    }

    int run(std::string* errors = nullptr) {
        testing::internal::CaptureStderr();
        const int status = runAppMode(projectRoot(), frontmost, backend);
        const std::string said = testing::internal::GetCapturedStderr();
        if (errors)
            *errors = said;
        return status;
    }

    MemoryDesktop desktop{Json::object()};
    std::string frontmost;
};

// The backend waits for the supervision's first snapshot before it ends, so
// the run has gone from the preparation to the supervision on its loop.
TEST_F(AppModeRun, ThePreparedBackendIsLaunchedSupervisedAndItsStatusEndsTheRun) {
    placeBundleBackend("#!/bin/sh\n"
                       "for i in $(seq 200); do\n"
                       "  grep -q permission_phase \"$TOCKWISE_FRONTMOST_PATH\" 2>/dev/null && exit 5\n"
                       "  sleep 0.05\n"
                       "done\n"
                       "exit 9\n",
                       "v1");
    std::string errors;
    EXPECT_EQ(run(&errors), 5);
    ASSERT_TRUE(backend.child);
    EXPECT_EQ(backend.child->termination(), exitedWith(5));
    EXPECT_NE(errors.find("TockWise launching backend path=" + cacheRoot() + "/v1/"), std::string::npos) << errors;
}

TEST_F(AppModeRun, AMissingBackendEndsTheRunWithOneAfterTheAlertAndStartsNothing) {
    std::string errors;
    EXPECT_EQ(run(&errors), 1);
    EXPECT_FALSE(backend.child);
    EXPECT_NE(errors.find(kMissingBackendTitle), std::string::npos) << errors;
    EXPECT_EQ(errors.find("launching backend"), std::string::npos) << errors;
}

} // namespace
