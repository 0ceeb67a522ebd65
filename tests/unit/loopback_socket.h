// A TCP port of the test's own on 127.0.0.1: bound, and listening only when
// asked to (a bound port that does not listen refuses every connection);
// the connections it accepts, and the reading of a request's head from one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

struct LoopbackSocket {
    explicit LoopbackSocket(bool listening, int backlog = 1) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        if (listening)
            listen(fd, backlog);
    }
    ~LoopbackSocket() { close(fd); }

    // The next connection that comes within `milliseconds`; -1 when none does.
    int acceptWithin(int milliseconds) const {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, milliseconds) <= 0)
            return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int fd = -1;
    uint16_t port = 0;
};

// What came on `connection` up to the end of a request's head, or as much as
// came before it closed or stayed silent for two seconds.
inline std::string readRequestHead(int connection) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd ready{connection, POLLIN, 0};
        if (poll(&ready, 1, 2000) <= 0)
            break;
        ssize_t n = read(connection, buffer, sizeof buffer);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<size_t>(n));
    }
    return head;
}
