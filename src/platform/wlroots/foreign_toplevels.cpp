#include "platform/wlroots/foreign_toplevels.h"

#include "util/sockets.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <glib.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>

namespace {

constexpr uint32_t kManagerVersion = 3;
// A compositor that is stopped or frozen must not hold the start-up: its
// answers to the first round trips count as missing after this long.
constexpr int kRoundtripTimeoutMs = 500;
// A lost connection is made again after this long, twice as long after
// each failure (a window whose title no message can carry fails every new
// one while it lasts), up to the longest.
constexpr guint kReconnectFirstMs = 250;
constexpr guint kReconnectLongestMs = 4000;

struct Toplevel {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    ForeignToplevel done;    // as of the last "done"
    ForeignToplevel pending; // what arrived since
    bool completed = false;  // a first "done" has come
};

struct Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::vector<std::unique_ptr<Toplevel>> toplevels;
    uint64_t nextSerial = 1;
    // A read prepared (wl_display_prepare_read) and not yet read or cancelled.
    bool readPrepared = false;
    GSource* source = nullptr;
    GPollFD socket{};
    // The liveness question asked and not yet answered.
    wl_callback* ping = nullptr;
    std::function<void(ToplevelEvent, const ForeignToplevel&)> onEvent;
};

Connection g_wayland;
bool g_connect_tried = false;

struct Reconnect {
    guint timer = 0;
    guint delayMs = kReconnectFirstMs;
    bool lossSaid = false; // the loss is said once, until a connection holds again
};
Reconnect g_reconnect;

void attachSource();

void post(ToplevelEvent event, const ForeignToplevel& toplevel) {
    if (g_wayland.onEvent)
        g_wayland.onEvent(event, toplevel);
}

Toplevel* toplevelOf(void* data) { return static_cast<Toplevel*>(data); }

void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    toplevelOf(data)->pending.title = title ? title : "";
}

void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    toplevelOf(data)->pending.appId = appId ? appId : "";
}

void onOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    bool activated = false;
    const auto* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
        activated = activated || state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    toplevelOf(data)->pending.activated = activated;
}

void onDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    Toplevel* toplevel = toplevelOf(data);
    toplevel->done = toplevel->pending;
    toplevel->completed = true;
    post(ToplevelEvent::updated, toplevel->done);
}

void onClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    Toplevel* closing = toplevelOf(data);
    ForeignToplevel last = closing->done;
    const bool announced = closing->completed;
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    std::erase_if(g_wayland.toplevels, [closing](const auto& toplevel) { return toplevel.get() == closing; });
    if (announced)
        post(ToplevelEvent::closed, last);
}

void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

const zwlr_foreign_toplevel_handle_v1_listener kToplevelListener = {
    onTitle, onAppId, onOutput, onOutput, onState, onDone, onClosed, onParent,
};

void onToplevel(void*, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->handle = handle;
    toplevel->pending.serial = g_wayland.nextSerial++;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener, toplevel.get());
    g_wayland.toplevels.push_back(std::move(toplevel));
}

void onFinished(void*, zwlr_foreign_toplevel_manager_v1* manager) {
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    g_wayland.manager = nullptr;
}

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {onToplevel, onFinished};

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (g_wayland.manager || std::string(interface) != zwlr_foreign_toplevel_manager_v1_interface.name)
        return;
    const uint32_t bound = version < kManagerVersion ? version : kManagerVersion;
    g_wayland.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, bound));
    zwlr_foreign_toplevel_manager_v1_add_listener(g_wayland.manager, &kManagerListener, nullptr);
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onPingDone(void*, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    if (g_wayland.ping == callback)
        g_wayland.ping = nullptr;
}
const wl_callback_listener kPingListener = {onPingDone};

void disconnect() {
    if (g_wayland.ping)
        wl_callback_destroy(g_wayland.ping);
    g_wayland.ping = nullptr;
    for (auto& toplevel : g_wayland.toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    g_wayland.toplevels.clear();
    if (g_wayland.manager)
        zwlr_foreign_toplevel_manager_v1_destroy(g_wayland.manager);
    g_wayland.manager = nullptr;
    if (g_wayland.registry)
        wl_registry_destroy(g_wayland.registry);
    g_wayland.registry = nullptr;
    if (g_wayland.readPrepared)
        wl_display_cancel_read(g_wayland.display);
    g_wayland.readPrepared = false;
    if (g_wayland.source) {
        g_source_remove_poll(g_wayland.source, &g_wayland.socket);
        g_source_destroy(g_wayland.source);
        g_source_unref(g_wayland.source);
    }
    g_wayland.source = nullptr;
    if (g_wayland.display)
        wl_display_disconnect(g_wayland.display);
    g_wayland.display = nullptr;
}

bool socketReadable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN);
}

// Reads what the socket holds, without waiting, and dispatches every queued
// event. The one read this process prepares is shared with the source, so
// two preparations never wait on each other.
bool pumpWayland() {
    wl_display* display = g_wayland.display;
    if (!display)
        return false;
    if (!g_wayland.readPrepared) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return false;
        }
        g_wayland.readPrepared = true;
    }
    g_wayland.readPrepared = false;
    if (socketReadable(wl_display_get_fd(display))) {
        if (wl_display_read_events(display) < 0)
            return false;
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0 && wl_display_get_error(display) == 0;
}

void onSyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {onSyncDone};

// wl_display_roundtrip with a deadline: false when the compositor did not
// answer in time or the connection failed.
bool boundedRoundtrip(wl_display* display, int timeoutMs) {
    bool done = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kSyncListener, &done);
    const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
    bool failed = false;
    while (!done && !failed) {
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) {
                failed = true;
                break;
            }
        if (failed)
            break;
        wl_display_flush(display);
        const int left = static_cast<int>((deadline - g_get_monotonic_time()) / 1000);
        pollfd watched{wl_display_get_fd(display), POLLIN, 0};
        if (left <= 0 || poll(&watched, 1, left) <= 0) {
            wl_display_cancel_read(display);
            failed = true;
            break;
        }
        failed = wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0;
    }
    wl_callback_destroy(sync);
    return done;
}

// Why the connection failed, as libwayland tells it.
std::string lossReason(wl_display* display) {
    const int code = display ? wl_display_get_error(display) : 0;
    if (code == EPROTO)
        return "protocol error";
    if (code != 0)
        return std::strerror(code);
    return "the compositor closed the connection";
}

bool openConnection();

gboolean reconnect(gpointer) {
    g_reconnect.timer = 0;
    if (openConnection()) {
        g_reconnect.delayMs = kReconnectFirstMs;
        if (g_reconnect.lossSaid)
            std::fprintf(stderr, "tockwise-capture: window announcements resumed\n");
        g_reconnect.lossSaid = false;
        if (g_wayland.onEvent)
            attachSource();
        post(ToplevelEvent::updated, ForeignToplevel{});
        return G_SOURCE_REMOVE;
    }
    g_reconnect.delayMs = std::min(g_reconnect.delayMs * 2, kReconnectLongestMs);
    g_reconnect.timer = g_timeout_add(g_reconnect.delayMs, reconnect, nullptr);
    return G_SOURCE_REMOVE;
}

void connectionLost() {
    if (!g_reconnect.lossSaid) {
        std::fprintf(stderr, "tockwise-capture: window announcements ended: %s; connecting again\n",
                     lossReason(g_wayland.display).c_str());
        g_reconnect.lossSaid = true;
    }
    disconnect();
    post(ToplevelEvent::ended, ForeignToplevel{});
    if (!g_reconnect.timer)
        g_reconnect.timer = g_timeout_add(g_reconnect.delayMs, reconnect, nullptr);
}

gboolean prepareSource(GSource*, gint* timeout) {
    *timeout = -1;
    wl_display* display = g_wayland.display;
    if (!display)
        return FALSE;
    if (!g_wayland.readPrepared) {
        if (wl_display_prepare_read(display) != 0)
            return TRUE; // events already queued: dispatch them first
        g_wayland.readPrepared = true;
    }
    wl_display_flush(display);
    return FALSE;
}

gboolean checkSource(GSource*) {
    return g_wayland.display && (g_wayland.socket.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0;
}

gboolean dispatchSource(GSource*, GSourceFunc, gpointer) {
    if (!g_wayland.display)
        return G_SOURCE_CONTINUE;
    const bool hungUp = (g_wayland.socket.revents & (G_IO_HUP | G_IO_ERR)) != 0;
    if (!pumpWayland() || hungUp)
        connectionLost();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_sourceFuncs = {prepareSource, checkSource, dispatchSource, nullptr, nullptr, nullptr};

bool openConnection() {
    g_wayland.display = wl_display_connect(nullptr);
    if (!g_wayland.display)
        return false;
    // The compositor runs as this user; one served by anyone else is no
    // session of this user's.
    if (!servedBySameUser(wl_display_get_fd(g_wayland.display))) {
        disconnect();
        return false;
    }
    g_wayland.registry = wl_display_get_registry(g_wayland.display);
    wl_registry_add_listener(g_wayland.registry, &kRegistryListener, nullptr);
    // The globals, then the toplevels the manager announces on binding.
    if (!boundedRoundtrip(g_wayland.display, kRoundtripTimeoutMs) || !g_wayland.manager ||
        !boundedRoundtrip(g_wayland.display, kRoundtripTimeoutMs) || wl_display_get_error(g_wayland.display) != 0) {
        disconnect();
        return false;
    }
    return true;
}

void attachSource() {
    if (g_wayland.source || !g_wayland.display)
        return;
    g_wayland.source = g_source_new(&g_sourceFuncs, sizeof(GSource));
    g_source_set_name(g_wayland.source, "tockwise-wayland-toplevels");
    g_wayland.socket.fd = wl_display_get_fd(g_wayland.display);
    g_wayland.socket.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
    g_wayland.socket.revents = 0;
    g_source_add_poll(g_wayland.source, &g_wayland.socket);
    g_source_attach(g_wayland.source, nullptr);
}

} // namespace

bool connectForeignToplevels() {
    if (g_connect_tried)
        return g_wayland.manager != nullptr;
    g_connect_tried = true;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        return false;
    return openConnection();
}

bool foreignToplevelsConnected() { return g_wayland.display && g_wayland.manager; }

void checkForeignToplevels() {
    wl_display* display = g_wayland.display;
    if (!display || g_wayland.ping)
        return;
    g_wayland.ping = wl_display_sync(display);
    wl_callback_add_listener(g_wayland.ping, &kPingListener, nullptr);
    if (wl_display_flush(display) < 0 && errno != EAGAIN)
        connectionLost();
}

std::vector<ForeignToplevel> foreignToplevels() {
    if (g_wayland.display && !pumpWayland()) {
        connectionLost();
        return knownForeignToplevels();
    }
    checkForeignToplevels();
    return knownForeignToplevels();
}

std::vector<ForeignToplevel> knownForeignToplevels() {
    std::vector<ForeignToplevel> list;
    for (const auto& toplevel : g_wayland.toplevels)
        if (toplevel->completed)
            list.push_back(toplevel->done);
    return list;
}

void watchForeignToplevels(std::function<void(ToplevelEvent event, const ForeignToplevel& toplevel)> onEvent) {
    g_wayland.onEvent = std::move(onEvent);
    attachSource();
}
