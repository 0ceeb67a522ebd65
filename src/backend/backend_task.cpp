#include "backend/backend_task.h"

#include "backend/backend_family.h"
#include "util/clock.h"

#include <cstdlib>
#include <string_view>

namespace {
// A backend has this long to honour SIGTERM before it is killed.
constexpr double kTerminateGraceSeconds = 5.0;

// Set for the backend only, never in the shell's own environment: what
// carries it was started by the backend, even after it left its group.
constexpr std::string_view kMarkName = "TOCKWISE_FRONTMOST_PATH";

std::string backendMark(const std::vector<std::string>& environment) {
    if (std::getenv(std::string(kMarkName).c_str()))
        return "";
    for (const std::string& entry : environment) {
        if (entry.starts_with(kMarkName) && entry.size() > kMarkName.size() && entry[kMarkName.size()] == '=')
            return entry;
    }
    return "";
}
} // namespace

void terminateAndReap(ChildProcess& child) { endBackendAndFamily(child, fixedWait(kTerminateGraceSeconds)); }

std::optional<ChildProcess> startChildProcess(const std::string& executable, const std::string& workingDirectory,
                                              const std::vector<std::string>& environment, std::string& error) {
    // Before the start: what the backend leaves behind must come back here.
    adoptOrphans();
    rememberBackendMark(backendMark(environment));
    ChildSpec spec;
    spec.argv = {executable};
    spec.workingDirectory = workingDirectory;
    spec.environment = environment;
    spec.ownProcessGroup = true;
    return startChild(spec, error);
}
