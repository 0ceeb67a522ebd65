#include "backend/backend_task.h"

#include "util/clock.h"

std::optional<ChildProcess> g_backend_task;

namespace {
// A backend has this long to honour SIGTERM before it is killed.
constexpr double kTerminateGraceSeconds = 5.0;
} // namespace

void terminateAndReap(ChildProcess& child) { terminateAndReap(child, fixedWait(kTerminateGraceSeconds)); }

std::optional<ChildProcess> startChildProcess(const std::string& executable, const std::string& workingDirectory,
                                              const std::vector<std::string>& environment, std::string& error) {
    ChildSpec spec;
    spec.argv = {executable};
    spec.workingDirectory = workingDirectory;
    spec.environment = environment;
    spec.ownProcessGroup = true;
    return startChild(spec, error);
}
