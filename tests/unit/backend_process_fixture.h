// Process-wide backend state for the quit, launch and supervision tests:
// the backend task, g_quit_requested_at and g_stop are reset around each test,
// and small shell scripts stand in for the backend child.
#pragma once

#include "backend/backend_quit.h"
#include "backend/backend_task.h"
#include "backend_test_bundle.h"
#include "core/process_state.h"
#include "termination_print.h"
#include "util/files.h"

#include <csignal>
#include <string>
#include <vector>

class BackendProcessTest : public BackendBundleTest {
protected:
    void SetUp() override {
        BackendBundleTest::SetUp();
        resetGlobals();
    }
    void TearDown() override {
        if (backend.child && backend.child->isRunning()) {
            kill(backend.child->pid(), SIGKILL);
            backend.child->waitUntilExit();
        }
        backend.child.reset();
        resetGlobals();
        BackendBundleTest::TearDown();
    }
    static void resetGlobals() {
        g_quit_requested_at = 0;
        g_stop = 0;
        g_terminate_requested = 0;
    }

    BackendTask backend;

    std::string helperState() const { return temp / "xdg/TockWise/HelperState"; }
    void recordBackendUrl(const std::string& url) {
        createFolderWithParents(helperState());
        writeFileAtomically(helperState() + "/backend_url.txt", url);
    }

    // A /bin/sh script as the child; "exec" in the body keeps one process.
    std::string script(const std::string& name, const std::string& body) {
        temp.write("scripts/" + name, "#!/bin/sh\n" + body + "\n", 0755);
        return temp / ("scripts/" + name);
    }
    std::optional<ChildProcess> start(const std::string& executable, std::vector<std::string> environment = {"PATH=/usr/bin:/bin"}) {
        std::string error;
        auto child = startChildProcess(executable, temp.path(), environment, error);
        EXPECT_TRUE(child) << error;
        return child;
    }
    void startBackend(const std::string& body) { backend.child = start(script("backend", body)); }
};
