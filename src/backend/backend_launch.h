// The app-mode continuation after the preparation wait: readiness check,
// launch of the backend child, supervision and the exit status.
#pragma once

#include "backend/prepare_backend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BackendTask;

struct BackendLaunchSettings {
    std::string projectRoot;
    std::string frontmostPath;
    std::string version;       // "" when unknown
    bool managed = false;
    std::string programRoot;   // "" unless managed
    std::string launcherPath;  // "" when unknown
};

struct BackendEnvironmentEntry {
    std::string name;
    std::string value;
    bool exportedToShell;  // also set in the shell's own environment first
};

// The settings of this process: version, managed flag, program root, launcher.
BackendLaunchSettings currentLaunchSettings(const std::string& projectRoot, const std::string& frontmostPath);

// The entries the child gets on top of the shell's environment, in order.
std::vector<BackendEnvironmentEntry> backendEnvironmentTable(const BackendLaunchSettings& settings);

// Sets the entries marked exportedToShell in the shell's own environment. Run
// at start-up before any thread exists: setenv races every reader of the
// environment on another thread.
void exportBackendEnvironmentToShell(const std::string& projectRoot);

// `parent` ("NAME=value", null-terminated) with every table entry set,
// replacing an inherited value of the same name in place.
std::vector<std::string> childEnvironment(const char* const* parent, const std::vector<BackendEnvironmentEntry>& table);

// A script whose "#!" line runs Python, directly or through env.
bool backendIsPythonScript(const std::string& executablePath);
// The line for a backend that could not be started: "Failed to launch
// Python: %s" for a Python script, "Failed to launch backend: %s" for any
// other program; the reason is "unknown" when there is none.
std::string launchFailureMessage(const std::string& executablePath, const std::string& error);

// Not ready, or no executable file at the prepared path.
bool backendIsMissing(const PreparedBackend& prepared);

// "local" for an executable in the cache, else "runtime".
std::string backendLocationKind(const std::string& executablePath);

// True when a connection to 127.0.0.1:port is accepted, or still unanswered
// after a short wait (a listener with a full queue); refused means free.
bool loopbackPortAccepts(uint16_t port);
// True, with a warning, when something accepts connections on 127.0.0.1:8769.
bool port8769OwnedByMatchingBackend(const std::optional<std::string>& identity);

// Stands the watcher of a stopped backend down, so it signals nothing when
// the shell ends; does nothing while the backend runs.
void dismissBackendGuard(BackendTask& backend);

// Readiness check and launch: true when `backend` now runs, false (exit
// status 1) after the missing-backend alert or the launch failure's line.
bool launchBackend(const PreparedBackend& prepared, const std::string& projectRoot, const std::string& frontmostPath,
                   BackendTask& backend);

// Readiness check, launch and supervision on a main loop of its own; answers
// the exit status.
int launchAndSuperviseBackend(const PreparedBackend& prepared, const std::string& projectRoot,
                              const std::string& frontmostPath, BackendTask& backend);
