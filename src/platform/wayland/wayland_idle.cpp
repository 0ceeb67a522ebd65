#include "platform/wayland/wayland_idle.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "util/sockets.h"

#include <glib.h>
#include <wayland-client.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>

namespace {

// A compositor that is stopped or frozen must not hold the caller: its
// answers to the first round trips count as missing after this long.
constexpr int kRoundtripTimeoutMs = 500;
// A compositor that restarts on the same socket (KWin does) is asked again,
// now and then for a while; one that is gone for good costs nothing after.
constexpr double kRetryEverySeconds = 2;
constexpr double kRetryForSeconds = 30;

struct WaylandDeleter {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
    void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
    void operator()(wl_seat* seat) const { wl_seat_destroy(seat); }
    void operator()(ext_idle_notifier_v1* notifier) const { ext_idle_notifier_v1_destroy(notifier); }
    void operator()(ext_idle_notification_v1* notification) const { ext_idle_notification_v1_destroy(notification); }
    void operator()(org_kde_kwin_idle* idle) const { org_kde_kwin_idle_destroy(idle); }
    void operator()(org_kde_kwin_idle_timeout* timeout) const { org_kde_kwin_idle_timeout_release(timeout); }
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
template <typename T>
using Owned = std::unique_ptr<T, WaylandDeleter>;

struct Connection;

// The main context's view of the socket.
struct SocketSource {
    GSource base;
    GPollFD socket;
    Connection* connection;
};

// Members end in reverse order: the source first, the display last.
struct Connection {
    Owned<wl_display> display;
    Owned<wl_registry> registry;
    Owned<wl_seat> seat;
    Owned<ext_idle_notifier_v1> notifier;
    Owned<org_kde_kwin_idle> kdeIdle;
    Owned<ext_idle_notification_v1> notification;
    Owned<org_kde_kwin_idle_timeout> kdeTimeout;
    Owned<GSource> source;
    // A read prepared (wl_display_prepare_read) and not yet read or cancelled.
    bool readPrepared = false;
    const char* sourceName = nullptr;
    double timeoutSeconds = 0;    // T, as asked of the compositor
    std::optional<double> idleAt; // monotonic seconds of the "idle" not yet resumed
};

struct IdleWatch {
    std::unique_ptr<Connection> connection;
    DesktopEventHandler post;
    bool tried = false;
    std::optional<double> lostAt; // while a lost connection is asked for again
    double lastTry = 0;
    bool refusalSaid = false;
};

IdleWatch g_watch;

double monotonicSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

Connection& connectionOf(void* data) { return *static_cast<Connection*>(data); }

// -- the protocols' events -------------------------------------------------

void becameIdle(void* data) { connectionOf(data).idleAt = monotonicSeconds(); }

void resumed(void* data) {
    Connection& connection = connectionOf(data);
    if (!connection.idleAt)
        return;
    const double away = connection.timeoutSeconds + (monotonicSeconds() - *connection.idleAt);
    connection.idleAt.reset();
    if (away >= userReturnSeconds() && g_watch.post)
        g_watch.post(DesktopEvent::userReturned);
}

void onExtIdled(void* data, ext_idle_notification_v1*) { becameIdle(data); }
void onExtResumed(void* data, ext_idle_notification_v1*) { resumed(data); }
const ext_idle_notification_v1_listener kExtListener = {onExtIdled, onExtResumed};

void onKdeIdle(void* data, org_kde_kwin_idle_timeout*) { becameIdle(data); }
void onKdeResumed(void* data, org_kde_kwin_idle_timeout*) { resumed(data); }
const org_kde_kwin_idle_timeout_listener kKdeListener = {onKdeIdle, onKdeResumed};

template <typename T>
void bindOnce(Owned<T>& owned, wl_registry* registry, uint32_t name, const wl_interface* interface) {
    if (!owned)
        owned.reset(static_cast<T*>(wl_registry_bind(registry, name, interface, 1)));
}

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    Connection& connection = connectionOf(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        bindOnce(connection.seat, registry, name, &wl_seat_interface);
    else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
        bindOnce(connection.notifier, registry, name, &ext_idle_notifier_v1_interface);
    else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
        bindOnce(connection.kdeIdle, registry, name, &org_kde_kwin_idle_interface);
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

// -- reading the socket ----------------------------------------------------

void onSyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {onSyncDone};

// Reads and dispatches until the sync answer comes or `deadline` passes.
bool readUntil(wl_display* display, const bool& done, gint64 deadline) {
    while (!done) {
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0)
                return false;
        wl_display_flush(display);
        const int left = static_cast<int>((deadline - g_get_monotonic_time()) / 1000);
        pollfd watched{wl_display_get_fd(display), POLLIN, 0};
        if (left <= 0 || poll(&watched, 1, left) <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            return false;
    }
    return true;
}

// wl_display_roundtrip with a deadline: false when the compositor did not
// answer in time, the connection failed or a request was refused.
bool boundedRoundtrip(wl_display* display) {
    bool done = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kSyncListener, &done);
    const bool answered = readUntil(display, done, g_get_monotonic_time() + gint64{kRoundtripTimeoutMs} * 1000);
    wl_callback_destroy(sync);
    return answered && wl_display_get_error(display) == 0;
}

// Reads what the socket holds, without waiting, and dispatches every queued
// event: false when the connection failed or was hung up. The one read
// prepared is shared with the source, so two never wait on each other.
bool readWaiting(Connection& connection) {
    wl_display* display = connection.display.get();
    if (!connection.readPrepared) {
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0)
                return false;
    }
    connection.readPrepared = false;
    pollfd watched{wl_display_get_fd(display), POLLIN, 0};
    const bool readable = poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN);
    if (!readable) {
        wl_display_cancel_read(display);
        if (watched.revents & (POLLHUP | POLLERR))
            return false;
    } else if (wl_display_read_events(display) < 0) {
        return false;
    }
    return wl_display_dispatch_pending(display) >= 0 && wl_display_get_error(display) == 0;
}

void closeConnection(std::unique_ptr<Connection>& connection) {
    if (connection && connection->readPrepared)
        wl_display_cancel_read(connection->display.get());
    connection.reset();
}

void connectionLost() {
    std::fprintf(stderr, "tockwise-capture: idle notifications ended: the compositor's Wayland connection is gone\n");
    closeConnection(g_watch.connection);
    g_watch.lostAt = monotonicSeconds();
}

Connection& sourceConnection(GSource* source) { return *reinterpret_cast<SocketSource*>(source)->connection; }

gboolean prepareSource(GSource* source, gint* timeout) {
    *timeout = -1;
    Connection& connection = sourceConnection(source);
    wl_display* display = connection.display.get();
    if (!connection.readPrepared) {
        if (wl_display_prepare_read(display) != 0)
            return TRUE; // events already queued: dispatch them first
        connection.readPrepared = true;
    }
    wl_display_flush(display);
    return FALSE;
}

gboolean checkSource(GSource* source) {
    return (reinterpret_cast<SocketSource*>(source)->socket.revents & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0;
}

gboolean dispatchSource(GSource* source, GSourceFunc, gpointer) {
    const bool hungUp = (reinterpret_cast<SocketSource*>(source)->socket.revents & (G_IO_HUP | G_IO_ERR)) != 0;
    // Ending the connection destroys this source: nothing of it is touched after.
    if (!readWaiting(sourceConnection(source)) || hungUp)
        connectionLost();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_sourceFuncs = {prepareSource, checkSource, dispatchSource, nullptr, nullptr, nullptr};

void attachSource(Connection& connection) {
    GSource* source = g_source_new(&g_sourceFuncs, sizeof(SocketSource));
    auto* socketSource = reinterpret_cast<SocketSource*>(source);
    socketSource->connection = &connection;
    socketSource->socket.fd = wl_display_get_fd(connection.display.get());
    socketSource->socket.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
    socketSource->socket.revents = 0;
    g_source_add_poll(source, &socketSource->socket);
    g_source_set_name(source, "tockwise-wayland-idle");
    g_source_attach(source, nullptr);
    connection.source.reset(source);
}

// -- connecting ------------------------------------------------------------

// Asks for the notification on the first seat, by the newer protocol where
// the compositor has both.
void askForNotification(Connection& connection) {
    connection.timeoutSeconds = idleNotifySeconds();
    const auto timeoutMs = static_cast<uint32_t>(std::lround(connection.timeoutSeconds * 1000));
    if (connection.notifier) {
        connection.kdeIdle.reset();
        connection.notification.reset(
            ext_idle_notifier_v1_get_idle_notification(connection.notifier.get(), timeoutMs, connection.seat.get()));
        ext_idle_notification_v1_add_listener(connection.notification.get(), &kExtListener, &connection);
        connection.sourceName = kExtIdleNotifySource;
        return;
    }
    connection.kdeTimeout.reset(
        org_kde_kwin_idle_get_idle_timeout(connection.kdeIdle.get(), connection.seat.get(), timeoutMs));
    org_kde_kwin_idle_timeout_add_listener(connection.kdeTimeout.get(), &kKdeListener, &connection);
    connection.sourceName = kKdeIdleSource;
}

std::unique_ptr<Connection> connectToCompositor() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->display.reset(wl_display_connect(nullptr));
    // The compositor runs as this user; one served by anyone else is no
    // session of this user's.
    if (!connection->display || !servedBySameUser(wl_display_get_fd(connection->display.get())))
        return nullptr;
    wl_display* display = connection->display.get();
    connection->registry.reset(wl_display_get_registry(display));
    wl_registry_add_listener(connection->registry.get(), &kRegistryListener, connection.get());
    if (!boundedRoundtrip(display) || !connection->seat || (!connection->notifier && !connection->kdeIdle))
        return nullptr;
    askForNotification(*connection);
    if (!boundedRoundtrip(display)) {
        if (wl_display_get_error(display) != 0 && !g_watch.refusalSaid)
            std::fprintf(stderr, "tockwise-capture: the compositor refused its idle notifications (%s)\n",
                         connection->sourceName);
        g_watch.refusalSaid = g_watch.refusalSaid || wl_display_get_error(display) != 0;
        return nullptr;
    }
    attachSource(*connection);
    return connection;
}

// The first time, and after a loss now and then for a while.
bool mayConnectNow(double now) {
    if (!g_watch.tried)
        return true;
    return g_watch.lostAt && now - *g_watch.lostAt <= kRetryForSeconds && now - g_watch.lastTry >= kRetryEverySeconds;
}

Connection* connection() {
    if (g_watch.connection)
        return g_watch.connection.get();
    const double now = monotonicSeconds();
    if (!mayConnectNow(now))
        return nullptr;
    g_watch.tried = true;
    g_watch.lastTry = now;
    g_watch.connection = connectToCompositor();
    if (g_watch.connection)
        g_watch.lostAt.reset();
    return g_watch.connection.get();
}

uint64_t idleSeconds(const Connection& connection) {
    if (!connection.idleAt)
        return 0;
    const double seconds = connection.timeoutSeconds + (monotonicSeconds() - *connection.idleAt);
    return seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
}

} // namespace

std::optional<UserIdle> waylandUserIdle() {
    Connection* current = connection();
    if (!current)
        return std::nullopt;
    if (!readWaiting(*current)) {
        connectionLost();
        return std::nullopt;
    }
    return UserIdle{idleSeconds(*current), current->sourceName};
}

void watchWaylandIdle(DesktopEventHandler handler) {
    g_watch.post = std::move(handler);
    connection();
}
