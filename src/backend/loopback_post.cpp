#include "backend/loopback_post.h"

#include "util/files.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false when it passed first.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd ready{fd, events, 0};
        int answered = poll(&ready, 1, millisecondsLeft(deadline));
        if (answered > 0)
            return true;
        if (answered == 0 || errno != EINTR)
            return false;
    }
}

UniqueFd connectedTo(int port, Clock::time_point deadline) {
    UniqueFd socketFd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socketFd)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socketFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return socketFd;
    if (errno != EINPROGRESS || !waitFor(socketFd.get(), POLLOUT, deadline))
        return {};
    int failure = 0;
    socklen_t length = sizeof failure;
    if (getsockopt(socketFd.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0)
        return {};
    return socketFd;
}

bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

// Reads until the server closes or the deadline; true when what came first
// was a status line.
bool readReply(int fd, Clock::time_point deadline) {
    std::string start;
    char buffer[4096];
    for (;;) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got == 0)
            break;
        if (got > 0) {
            if (start.size() < 8)
                start.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || !waitFor(fd, POLLIN, deadline))
            break;
    }
    return start.starts_with("HTTP/1.");
}

} // namespace

bool postEmptyToLoopback(int port, std::string_view path, int timeoutMs) {
    if (port <= 0 || port > 65535 || !path.starts_with('/'))
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    UniqueFd connection = connectedTo(port, deadline);
    if (!connection)
        return false;
    const std::string request = "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    return sendAll(connection.get(), request, deadline) && readReply(connection.get(), deadline);
}
