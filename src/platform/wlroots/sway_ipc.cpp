#include "platform/wlroots/sway_ipc.h"

#include "util/json.h"
#include "util/sockets.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr size_t kMagicSize = sizeof(kMagic);
// A tree of a thousand windows is well below this; more is no sway reply
// to allocate for.
constexpr uint32_t kMaxPayload = 4u << 20;
// sway is the compositor: when it takes longer than this, the desktop hangs too.
constexpr int kReplyTimeoutMs = 500;

bool waitFor(int fd, short events, gint64 deadlineUs) {
    for (;;) {
        const gint64 leftUs = deadlineUs - g_get_monotonic_time();
        if (leftUs <= 0)
            return false;
        const gint64 left = (leftUs + 999) / 1000;
        pollfd watched{fd, events, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left));
        if (ready > 0)
            return (watched.revents & events) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// A stopped sway accepts no connection: once its backlog is full, a blocking
// connect would wait for as long as sway does, so the shell connects without
// blocking and gives up at the deadline.
int connectToSway(gint64 deadlineUs) {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path)
        return -1;
    sockaddr_un address{};
    if (std::strlen(path) >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (!connected && errno == EINPROGRESS && waitFor(fd, POLLOUT, deadlineUs)) {
        int error = 0;
        socklen_t length = sizeof(error);
        connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    // Only sway run by this user may tell the shell about its windows.
    if (!connected || !servedBySameUser(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& data, gint64 deadlineUs) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadlineUs))
            continue;
        return false;
    }
    return true;
}

bool receiveExactly(int fd, char* into, size_t size, gint64 deadlineUs) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = recv(fd, into + got, size - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLIN, deadlineUs))
            continue;
        return false;
    }
    return true;
}

std::optional<std::string> requestOn(int fd, uint32_t type, const std::string& payload, gint64 deadline) {
    if (!sendAll(fd, swayIpcMessage(type, payload), deadline))
        return std::nullopt;
    char headerBytes[kSwayIpcHeaderSize];
    if (!receiveExactly(fd, headerBytes, sizeof(headerBytes), deadline))
        return std::nullopt;
    auto header = parseSwayIpcHeader(headerBytes, sizeof(headerBytes));
    if (!header || header->type != type)
        return std::nullopt;
    std::string reply(header->length, '\0');
    if (!receiveExactly(fd, reply.data(), reply.size(), deadline))
        return std::nullopt;
    return reply;
}

// An idle command connection never has anything to read: when it has, sway
// closed it (or restarted).
bool endedBySway(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, 0) != 0;
}

// Reads what arrived into `buffer`; false when sway went away or broke the
// stream.
bool readAvailable(int fd, std::string& buffer) {
    char chunk[16384];
    for (;;) {
        const ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n > 0) {
            buffer.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool subscribed(const std::string& reply) {
    Json answer = Json::parse(reply, nullptr, false);
    if (!answer.is_object())
        return false;
    auto success = answer.find("success");
    return success != answer.end() && success->is_boolean() && success->get<bool>();
}

} // namespace

std::string swayIpcMessage(uint32_t type, const std::string& payload) {
    std::string message(kMagic, kMagicSize);
    const uint32_t length = static_cast<uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), sizeof(length));
    message.append(reinterpret_cast<const char*>(&type), sizeof(type));
    message += payload;
    return message;
}

std::optional<SwayIpcHeader> parseSwayIpcHeader(const char* bytes, size_t size) {
    if (size < kSwayIpcHeaderSize || std::memcmp(bytes, kMagic, kMagicSize) != 0)
        return std::nullopt;
    SwayIpcHeader header;
    std::memcpy(&header.length, bytes + kMagicSize, sizeof(header.length));
    std::memcpy(&header.type, bytes + kMagicSize + sizeof(header.length), sizeof(header.type));
    if (header.length > kMaxPayload)
        return std::nullopt;
    return header;
}

bool takeSwayIpcMessages(std::string& buffer, const std::function<void(uint32_t, const std::string&)>& onMessage) {
    while (buffer.size() >= kSwayIpcHeaderSize) {
        auto header = parseSwayIpcHeader(buffer.data(), buffer.size());
        if (!header)
            return false;
        if (buffer.size() < kSwayIpcHeaderSize + header->length)
            return true;
        std::string payload = buffer.substr(kSwayIpcHeaderSize, header->length);
        buffer.erase(0, kSwayIpcHeaderSize + header->length);
        onMessage(header->type, payload);
    }
    // A partial header that already differs from the magic cannot become one.
    return std::memcmp(buffer.data(), kMagic, std::min(buffer.size(), kMagicSize)) == 0;
}

bool swaySocketNamed() {
    const char* path = std::getenv("SWAYSOCK");
    return path && *path;
}

SwayIpc::~SwayIpc() {
    closeCommandConnection();
    stopEvents();
}

void SwayIpc::closeCommandConnection() {
    if (commandFd_ >= 0)
        close(commandFd_);
    commandFd_ = -1;
}

void SwayIpc::stopEvents() {
    if (eventSource_ != 0)
        g_source_remove(eventSource_);
    eventSource_ = 0;
    if (eventFd_ >= 0)
        close(eventFd_);
    eventFd_ = -1;
    eventBuffer_.clear();
}

std::optional<std::string> SwayIpc::request(uint32_t type, const std::string& payload) {
    if (commandFd_ >= 0 && endedBySway(commandFd_))
        closeCommandConnection();
    // A connection that breaks on the request gets one fresh try; a sway
    // that stays silent gets none.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const gint64 deadline = g_get_monotonic_time() + kReplyTimeoutMs * 1000;
        if (commandFd_ < 0)
            commandFd_ = connectToSway(deadline);
        if (commandFd_ < 0)
            return std::nullopt;
        if (auto reply = requestOn(commandFd_, type, payload, deadline))
            return reply;
        closeCommandConnection();
        if (g_get_monotonic_time() >= deadline)
            return std::nullopt;
    }
    return std::nullopt;
}

gboolean SwayIpc::onEventsReadable(gint fd, GIOCondition condition, gpointer data) {
    auto* sway = static_cast<SwayIpc*>(data);
    const bool readable = readAvailable(fd, sway->eventBuffer_);
    const bool wellFormed = readable && takeSwayIpcMessages(sway->eventBuffer_, [&](uint32_t type,
                                                                                     const std::string& payload) {
        if (type == kSwayWindowEvent && sway->onEvent_)
            sway->onEvent_(payload);
    });
    if (!wellFormed || (condition & (G_IO_HUP | G_IO_ERR))) {
        // The source ends with this answer; stopEvents must not remove it again.
        sway->eventSource_ = 0;
        sway->stopEvents();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

bool SwayIpc::watchWindowEvents(std::function<void(const std::string& payload)> onEvent) {
    if (eventFd_ >= 0)
        return true;
    const gint64 deadline = g_get_monotonic_time() + kReplyTimeoutMs * 1000;
    int fd = connectToSway(deadline);
    if (fd < 0)
        return false;
    auto reply = requestOn(fd, kSwaySubscribe, R"(["window"])", deadline);
    if (!reply || !subscribed(*reply)) {
        close(fd);
        return false;
    }
    eventFd_ = fd;
    onEvent_ = std::move(onEvent);
    eventSource_ = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onEventsReadable, this);
    return true;
}

std::vector<std::string> SwayIpc::windowEventsWaiting() const {
    std::vector<std::string> events;
    if (eventFd_ < 0)
        return events;
    // What a window switch sends is a few kilobytes; a peek of this much sees
    // the first events waiting, which is all the question needs.
    std::string waiting = eventBuffer_;
    char chunk[65536];
    const ssize_t n = recv(eventFd_, chunk, sizeof(chunk), MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        waiting.append(chunk, static_cast<size_t>(n));
    takeSwayIpcMessages(waiting, [&](uint32_t type, const std::string& payload) {
        if (type == kSwayWindowEvent)
            events.push_back(payload);
    });
    return events;
}
