#include "backend/backend_quit.h"

#include "backend/backend_task.h"
#include "backend/loopback_post.h"
#include "core/data_locations.h"
#include "util/clock.h"
#include "util/files.h"
#include "util/text.h"
#include "util/web_address.h"

#include <system_error>
#include <thread>

double g_quit_requested_at = 0;

namespace {

constexpr const char* kDefaultBackendUrl = "http://127.0.0.1:8769/";
constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";

constexpr std::string_view kQuitPath = "/api/app/quit";
constexpr int kQuitTimeoutMs = 3000;

// The port of a base address backendBaseUrl() built; 0 when it has none.
int portOf(const std::string& base) {
    auto address = parseWebAddress(base);
    if (!address)
        return 0;
    return address->port >= 0 ? address->port : 80;
}

} // namespace

std::string recordedBackendUrl() {
    std::string path = pathJoin(removeLastPathComponent(localFrontmostPath()), "backend_url.txt");
    auto text = readUtf8File(path);
    if (!text)
        return kDefaultBackendUrl;
    std::string trimmed = trimWhitespace(*text);
    if (!trimmed.starts_with(kLoopbackPrefix))
        return kDefaultBackendUrl;
    // Another host or user information behind the loopback text is foreign;
    // a text that is no address at all is kept, and then no request is sent.
    auto address = parseWebAddress(trimmed);
    if (address && !isLocalBackendAddress(*address))
        return kDefaultBackendUrl;
    return trimmed;
}

std::string backendBaseUrl() { return loopbackBaseAddress(recordedBackendUrl()); }

std::string backendQuitUrl() {
    std::string base = backendBaseUrl();
    return base.empty() ? "" : base + std::string(kQuitPath.substr(1));
}

void requestBackendQuit() {
    if (g_quit_requested_at > 0)
        return;
    g_quit_requested_at = monotonicNow();
    const int port = portOf(backendBaseUrl());
    if (port == 0)
        return;
    try {
        std::thread(postEmptyToLoopback, port, kQuitPath, kQuitTimeoutMs).detach();
    } catch (const std::system_error&) {
        // No request then; the wait-and-terminate steps stop the backend.
    }
}

void shutdownBackendWithin(BackendTask& backend, double seconds) {
    if (!backend.child)
        return;
    ChildProcess& child = *backend.child;
    if (child.isRunning()) {
        requestBackendQuit();
        child.waitForExit(seconds);
    }
    // The backend, when it did not end in time, and whatever it left behind.
    terminateAndReap(child);
}

void shutdownBackendNow(BackendTask& backend) { shutdownBackendWithin(backend, fixedWait(5.0)); }
