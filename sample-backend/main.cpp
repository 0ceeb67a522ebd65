// tockwise-backend: a small local backend for running and testing the shell.
// It serves the product's page on 127.0.0.1, publishes its addresses beside
// the shell's frontmost.json, follows that file and quits on request.
#include "activity_tracker.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kDefaultPort = 8769;
constexpr auto kPollInterval = std::chrono::milliseconds(500);

double wallClockNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The library's defaults add SO_REUSEPORT, which lets a second backend bind
// beside a running one and take half of its connections. Only the address
// of a closed connection may be reused.
void bindExclusively(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

std::string envText(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// TOCKWISE_BACKEND_PORT picks another port; "0" lets the system choose.
int requestedPort() {
    std::string value = envText("TOCKWISE_BACKEND_PORT");
    if (value.empty())
        return kDefaultPort;
    char* end = nullptr;
    long port = std::strtol(value.c_str(), &end, 10);
    if (*end != '\0' || port < 0 || port > 65535)
        return kDefaultPort;
    return static_cast<int>(port);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool writeFileAtomically(const fs::path& path, const std::string& content) {
    fs::path scratch = path;
    scratch += ".tmp-" + std::to_string(getpid());
    {
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            return false;
    }
    std::error_code error;
    fs::rename(scratch, path, error);
    return !error;
}

fs::path ownFolder() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path(error) : exe.parent_path();
}

std::string trimmed(std::string text) {
    const char* blanks = " \t\r\n";
    text.erase(0, text.find_first_not_of(blanks));
    text.erase(text.find_last_not_of(blanks) + 1);
    return text;
}

void followSnapshots(const fs::path& frontmost, ActivityTracker& tracker, const std::atomic<bool>& running) {
    while (running) {
        std::string content = frontmost.empty() ? std::string() : readFile(frontmost);
        json snapshot = json::parse(content, nullptr, false);
        if (snapshot.is_object())
            tracker.observe(snapshot, wallClockNow());
        else
            tracker.observeMissing(wallClockNow());
        std::this_thread::sleep_for(kPollInterval);
    }
}

} // namespace

int main() {
    const fs::path frontmost = envText("TOCKWISE_FRONTMOST_PATH");
    const fs::path folder = ownFolder();
    const std::string buildId = trimmed(readFile(folder / "build-id.txt"));
    const std::string version = envText("ZRV_APP_VERSION");
    const double startedAt = wallClockNow();

    httplib::Server server;
    server.set_socket_options(bindExclusively);
    ActivityTracker tracker;
    std::atomic<bool> running{true};

    server.set_mount_point("/", (folder / "web").string());
    server.set_default_headers({{"Cache-Control", "no-store"}});
    server.Get("/api/state", [&](const httplib::Request&, httplib::Response& res) {
        json state = tracker.state(wallClockNow());
        state["backend"] = {{"build_id", buildId}, {"version", version}, {"started_at", startedAt},
                            {"pid", static_cast<int64_t>(getpid())}};
        res.set_content(state.dump(), "application/json");
    });
    server.Post("/api/app/quit", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok":true})", "application/json");
        // End once the reply is on its way. Stopping the server would first
        // wait out the web view's keep-alive connection; nothing is left to save.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::fflush(nullptr);
            _exit(0);
        }).detach();
    });

    int port = requestedPort();
    errno = 0;
    if (port == 0)
        port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0) {
        const int reason = errno;
        if (reason == EADDRINUSE)
            std::fprintf(stderr, "tockwise-backend: port %d on 127.0.0.1 is already in use; is another backend running?\n",
                         requestedPort());
        else
            std::fprintf(stderr, "tockwise-backend: cannot listen on 127.0.0.1 port %d: %s\n", requestedPort(),
                         reason ? std::strerror(reason) : "unknown error");
        return 1;
    }

    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
    if (!frontmost.empty()) {
        writeFileAtomically(frontmost.parent_path() / "backend_url.txt", address);
        writeFileAtomically(frontmost.parent_path() / "window_url.txt", address);
    }
    std::fprintf(stderr, "tockwise-backend %s listening on %s\n", buildId.c_str(), address.c_str());

    std::thread follower(followSnapshots, frontmost, std::ref(tracker), std::cref(running));
    follower.detach();
    server.listen_after_bind();
    running = false;
    std::fflush(nullptr);
    // Open keep-alive connections would hold the worker pool; nothing is left to save.
    _exit(0);
}
