#include "backend/backend_launch.h"

#include "backend/backend_cache.h"
#include "backend/backend_task.h"
#include "backend/missing_backend_alert.h"
#include "backend/orphan_guard.h"
#include "backend/supervision_loop.h"
#include "core/data_locations.h"
#include "util/files.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

constexpr uint16_t kBackendPort = 8769;
// A loopback connect is answered at once; this only bounds a busy system.
constexpr int kConnectAnswerMs = 250;
// What a backend gets between SIGTERM and SIGKILL once the shell has died.
constexpr double kOrphanGraceSeconds = 5.0;

const char* identityText(const std::optional<std::string>& identity) {
    return identity ? identity->c_str() : "(unknown)";
}

void exportToShell(const std::vector<BackendEnvironmentEntry>& table) {
    for (const BackendEnvironmentEntry& entry : table) {
        if (entry.exportedToShell)
            setenv(entry.name.c_str(), entry.value.c_str(), 1);
    }
}

std::string entryName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Enough for any "#!" line the kernel itself reads.
constexpr size_t kInterpreterLineLimit = 256;

std::string firstLine(const std::string& path) {
    UniqueFd fd = openRegularFileForReading(path, SIZE_MAX);
    if (!fd)
        return "";
    char buffer[kInterpreterLineLimit];
    ssize_t n;
    do {
        n = read(fd.get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return "";
    std::string line(buffer, static_cast<size_t>(n));
    return line.substr(0, line.find('\n'));
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> found;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = text.find_first_of(" \t", at);
        found.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end;
    }
    return found;
}

// The program a "#!" line runs: its interpreter, or what env is told to run.
std::string interpreterName(const std::string& line) {
    if (!line.starts_with("#!"))
        return "";
    std::vector<std::string> parts = words(line.substr(2));
    if (parts.empty())
        return "";
    std::string name = lastPathComponent(parts[0]);
    if (name != "env")
        return name;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (!parts[i].starts_with('-') && parts[i].find('=') == std::string::npos)
            return lastPathComponent(parts[i]);
    }
    return "";
}

} // namespace

void dismissBackendGuard(BackendTask& backend) {
    // Only once the backend has been reaped: its pid, free again, must not be
    // signalled after the shell ends.
    if (backend.child && backend.child->isRunning())
        return;
    dismissOrphanGuard(backend.guard);
    backend.guard = -1;
}

void exportBackendEnvironmentToShell(const std::string& projectRoot) {
    exportToShell(backendEnvironmentTable(currentLaunchSettings(projectRoot, "")));
}

BackendLaunchSettings currentLaunchSettings(const std::string& projectRoot, const std::string& frontmostPath) {
    BackendLaunchSettings settings;
    settings.projectRoot = projectRoot;
    settings.frontmostPath = frontmostPath;
    settings.version = infoDictionaryString("CFBundleShortVersionString").value_or("");
    settings.managed = bundleIsManaged();
    settings.programRoot = settings.managed ? bundledProgramRoot() : "";
    settings.launcherPath = executablePath();
    return settings;
}

std::vector<BackendEnvironmentEntry> backendEnvironmentTable(const BackendLaunchSettings& settings) {
    std::vector<BackendEnvironmentEntry> table = {
        {"TOCKWISE_NATIVE_APP", "1", true},
        {"TOCKWISE_NATIVE_HELPER", "1", true},
        {"TOCKWISE_APP_ROOT", settings.projectRoot, true},
        {"TOCKWISE_FRONTMOST_PATH", settings.frontmostPath, false},
        {"TOCKWISE_NATIVE_WINDOW", "1", false},
    };
    if (!settings.version.empty())
        table.push_back({"ZRV_APP_VERSION", settings.version, true});
    if (settings.managed)
        table.push_back({"TOCKWISE_PACKAGED_MAC", "1", true});
    if (settings.managed && !settings.programRoot.empty())
        table.push_back({"TOCKWISE_PROGRAM_ROOT", settings.programRoot, true});
    if (!settings.launcherPath.empty())
        table.push_back({"TOCKWISE_LAUNCHER_PATH", settings.launcherPath, false});
    return table;
}

std::vector<std::string> childEnvironment(const char* const* parent, const std::vector<BackendEnvironmentEntry>& table) {
    std::vector<std::string> environment;
    for (const char* const* entry = parent; entry && *entry; ++entry)
        environment.emplace_back(*entry);
    for (const BackendEnvironmentEntry& set : table) {
        std::string line = set.name + "=" + set.value;
        bool replaced = false;
        for (std::string& existing : environment) {
            if (entryName(existing) == set.name) {
                existing = line;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            environment.push_back(std::move(line));
    }
    return environment;
}

bool backendIsPythonScript(const std::string& executablePath) {
    return interpreterName(firstLine(executablePath)).starts_with("python");
}

std::string launchFailureMessage(const std::string& executablePath, const std::string& error) {
    const char* what = backendIsPythonScript(executablePath) ? "Python" : "backend";
    return std::string("Failed to launch ") + what + ": " + (error.empty() ? "unknown" : error) + "\n";
}

bool backendIsMissing(const PreparedBackend& prepared) {
    return !prepared.ready || !prepared.executablePath || !isExecutableFile(*prepared.executablePath);
}

std::string backendLocationKind(const std::string& executablePath) {
    std::string root = localBackendCacheRoot();
    return !root.empty() && executablePath.starts_with(root) ? "local" : "runtime";
}

bool loopbackPortAccepts(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool inUse = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // "In progress" is no answer yet: a port nobody listens on refuses a
    // moment later. A listener whose queue is full answers nothing at all;
    // it holds the port all the same.
    if (!inUse && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&waiting, 1, kConnectAnswerMs);
        } while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t length = sizeof error;
        if (ready == 0)
            inUse = true;
        else
            inUse = ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    close(fd);
    return inUse;
}

bool port8769OwnedByMatchingBackend(const std::optional<std::string>& identity) {
    bool inUse = loopbackPortAccepts(kBackendPort);
    if (inUse)
        std::fprintf(stderr, "TockWise warning: port 8769 already in use; expected backend identity=%s\n",
                     identityText(identity));
    return inUse;
}

bool launchBackend(const PreparedBackend& prepared, const std::string& projectRoot, const std::string& frontmostPath,
                   BackendTask& backend) {
    if (backendIsMissing(prepared)) {
        showMissingBackendAlert();
        return false;
    }
    const std::string& executable = *prepared.executablePath;
    std::fprintf(stderr, "TockWise launching backend path=%s identity=%s cache=%s\n", executable.c_str(),
                 identityText(prepared.identity), backendLocationKind(executable).c_str());
    port8769OwnedByMatchingBackend(prepared.identity);

    // The child enters the project root itself; the shell's own folder stays,
    // so no relative path of the shell changes meaning under it.
    BackendLaunchSettings settings = currentLaunchSettings(projectRoot, frontmostPath);
    std::vector<std::string> environment = childEnvironment(environ, backendEnvironmentTable(settings));
    removeFile(windowUrlPath());

    std::string error;
    auto child = startChildProcess(executable, projectRoot, environment, error);
    if (!child) {
        std::fputs(launchFailureMessage(executable, error).c_str(), stderr);
        return false;
    }
    backend.child = std::move(child);
    // The parent-death SIGTERM alone lets a backend that ignores it outlive a
    // shell that was killed outright.
    backend.guard = startOrphanGuard(backend.child->pid(), kOrphanGraceSeconds);
    return true;
}

int launchAndSuperviseBackend(const PreparedBackend& prepared, const std::string& projectRoot,
                              const std::string& frontmostPath, BackendTask& backend) {
    if (!launchBackend(prepared, projectRoot, frontmostPath, backend))
        return 1;
    int status = superviseBackend(backend, frontmostPath);
    dismissBackendGuard(backend);
    return status;
}
