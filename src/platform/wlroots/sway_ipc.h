// sway's IPC, the i3 protocol: requests and replies on the socket SWAYSOCK
// names, and the window events of a subscription, heard on the main context.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

constexpr uint32_t kSwayRunCommand = 0;
constexpr uint32_t kSwaySubscribe = 2;
constexpr uint32_t kSwayGetTree = 4;
constexpr uint32_t kSwayWindowEvent = 0x80000003;

constexpr size_t kSwayIpcHeaderSize = 14;

// "i3-ipc", the payload's length and the message type in the host's byte
// order, then the payload.
std::string swayIpcMessage(uint32_t type, const std::string& payload);

struct SwayIpcHeader {
    uint32_t length = 0;
    uint32_t type = 0;
};
// nullopt unless `bytes` begins with a whole header of a sane length.
std::optional<SwayIpcHeader> parseSwayIpcHeader(const char* bytes, size_t size);

// Splits whole messages off the front of `buffer` (what a socket delivered so
// far), calling `onMessage(type, payload)` for each; false when the stream is
// no i3-ipc stream.
bool takeSwayIpcMessages(std::string& buffer, const std::function<void(uint32_t, const std::string&)>& onMessage);

// The session names a socket (SWAYSOCK).
bool swaySocketNamed();
// The connections to sway of the window system that asks it: requests on a
// command connection kept open (and made again when it breaks), and the
// window events of a subscription, heard on the main context.
class SwayIpc {
public:
    SwayIpc() = default;
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    // One request and its reply payload; nullopt when sway does not answer
    // in time, or the socket is not served by this user.
    std::optional<std::string> request(uint32_t type, const std::string& payload = "");

    // Subscribes to window events; `onEvent` gets each event's payload on the
    // main context. False when the subscription could not be made; events
    // stop quietly when sway goes away.
    bool watchWindowEvents(std::function<void(const std::string& payload)> onEvent);
    // The payloads of the window events that sway has sent and the main
    // context has not heard yet, read without taking them off the socket.
    std::vector<std::string> windowEventsWaiting() const;

private:
    static gboolean onEventsReadable(gint fd, GIOCondition condition, gpointer data);
    void closeCommandConnection();
    void stopEvents();

    int commandFd_ = -1;
    int eventFd_ = -1;
    guint eventSource_ = 0;
    std::string eventBuffer_;
    std::function<void(const std::string&)> onEvent_;
};
