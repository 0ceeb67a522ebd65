#include "platform/kwin/kwin_reports.h"

#include "core/data_locations.h"
#include "core/event_pump.h"
#include "platform/front_window_gate.h"
#include "platform/kwin/kwin_scripting.h"
#include "util/clock.h"
#include "util/files.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {

// The shell's own object, which only KWin's connection may call.
constexpr const char* kReportPath = "/com/tockwise/capture/KWin";
constexpr const char* kReportInterface = "com.tockwise.capture.KWinReports";
constexpr const char* kReportIntrospection =
    "<node><interface name='com.tockwise.capture.KWinReports'>"
    "<method name='Report'><arg type='s' name='state' direction='in'/></method>"
    "</interface></node>";
constexpr const char* kBusNamePlaceholder = "@SHELL_BUS_NAME@";
// How long the first answers wait for the script's first report.
constexpr double kFirstReportSeconds = 1.0;
// KWin takes its name on the bus before its scripting interface is up, so a
// KWin that has just (re)started is asked again a few times.
constexpr guint kLoadRetryMilliseconds = 500;
constexpr int kLoadAttempts = 20;

void postActivation();

// Everything here is touched on the main thread only.
struct KWinState {
    GDBusConnection* bus = nullptr; // one reference, kept for the process
    std::string kwinOwner;          // the unique name that may report; "" while KWin is away
    std::string pluginName;
    std::string scriptPath; // the filled-in copy, until KWin has read it
    bool scriptRunning = false;
    double scriptStartedAt = 0;
    bool awaitingFirstReport = false;
    std::optional<KWinReport> report;
    KWinWindowNumbers numbers;
    DesktopEventHandler handler;
    // KWin activates no window for a moment on the way from one window to
    // the next; until that has lasted, the window that was stays in front.
    FrontWindowGate<KWinFrontKey> front{postActivation};
    guint loadRetryTimer = 0;
    int loadAttemptsLeft = 0;
    // Told once when the script is missing or stays silent.
    std::function<void()> scriptSilent;
    bool silenceTold = false;
};

KWinState g_kwin;

// Reports as the bus connection's reader thread receives them, before the
// main context hears them: those that make another window active wait, by
// serial, until they are heard.
struct ArrivingReports {
    std::mutex mutex;
    std::string kwinOwner; // as the main thread last set it
    std::string active;    // the active window of the last report received
    std::set<guint32> activations;
};

ArrivingReports g_arriving;

void setKWinOwner(const std::string& owner) {
    g_kwin.kwinOwner = owner;
    std::lock_guard lock(g_arriving.mutex);
    g_arriving.kwinOwner = owner;
}

bool isReportCall(GDBusMessage* message) {
    return g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
           g_strcmp0(g_dbus_message_get_path(message), kReportPath) == 0 &&
           g_strcmp0(g_dbus_message_get_interface(message), kReportInterface) == 0 &&
           g_strcmp0(g_dbus_message_get_member(message), "Report") == 0;
}

// On the reader thread, for every message the connection receives.
GDBusMessage* noteArrivingReport(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (!incoming || !isReportCall(message))
        return message;
    GVariant* body = g_dbus_message_get_body(message);
    const gchar* text = nullptr;
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
        return message;
    g_variant_get(body, "(&s)", &text);
    const gchar* sender = g_dbus_message_get_sender(message);
    std::lock_guard lock(g_arriving.mutex);
    if (!sender || g_arriving.kwinOwner.empty() || g_arriving.kwinOwner != sender)
        return message;
    if (kwinReportActivates(text, g_arriving.active))
        g_arriving.activations.insert(g_dbus_message_get_serial(message));
    return message;
}

void reportHeard(GDBusMethodInvocation* invocation) {
    std::lock_guard lock(g_arriving.mutex);
    g_arriving.activations.erase(g_dbus_message_get_serial(g_dbus_method_invocation_get_message(invocation)));
}

void post(DesktopEvent event) {
    if (g_kwin.handler)
        g_kwin.handler(event);
}

void tellSilence() {
    if (g_kwin.silenceTold || !g_kwin.scriptSilent)
        return;
    g_kwin.silenceTold = true;
    g_kwin.scriptSilent();
}

void postActivation() { post(DesktopEvent::applicationActivated); }

void removeScriptCopy() {
    if (g_kwin.scriptPath.empty())
        return;
    g_unlink(g_kwin.scriptPath.c_str());
    g_kwin.scriptPath.clear();
}

// The bundled script with the shell's unique bus name in it, in a private
// file of the user's runtime folder; "" when it cannot be written.
std::string writeScriptCopy() {
    const char* uniqueName = g_dbus_connection_get_unique_name(g_kwin.bus);
    auto script = readUtf8File(bundleResourceFolder() + "/" + kKWinScriptResource);
    if (!uniqueName || !g_dbus_is_unique_name(uniqueName) || !script)
        return "";
    const size_t at = script->find(kBusNamePlaceholder);
    if (at == std::string::npos)
        return "";
    script->replace(at, std::char_traits<char>::length(kBusNamePlaceholder), uniqueName);

    g_autofree gchar* path = g_build_filename(g_get_user_runtime_dir(), "tockwise-kwin-XXXXXX.js", nullptr);
    const int fd = g_mkstemp_full(path, O_WRONLY, 0600);
    if (fd < 0)
        return "";
    UniqueFd file(fd);
    const bool written = write(file.get(), script->data(), script->size()) == static_cast<ssize_t>(script->size());
    if (!written) {
        g_unlink(path);
        return "";
    }
    return path;
}

// The shell stops: KWin forgets the script, which would otherwise keep
// reporting to a name that is gone.
void unloadScriptAtExit() {
    if (g_kwin.scriptRunning && !g_kwin.kwinOwner.empty())
        kwinUnloadScript(g_kwin.bus, g_kwin.pluginName);
    g_kwin.scriptRunning = false;
    removeScriptCopy();
}

enum class ScriptStart { running, refused, impossible };

ScriptStart startScript() {
    static bool unloadRegistered = false;
    g_kwin.report.reset();
    g_kwin.scriptRunning = false;
    removeScriptCopy();
    if (g_kwin.kwinOwner.empty())
        return ScriptStart::impossible;
    // A script under this name is a killed shell's that had this pid before.
    if (kwinScriptLoaded(g_kwin.bus, g_kwin.pluginName).value_or(false))
        kwinUnloadScript(g_kwin.bus, g_kwin.pluginName);
    g_kwin.scriptPath = writeScriptCopy();
    if (g_kwin.scriptPath.empty())
        return ScriptStart::impossible;
    g_kwin.scriptRunning = kwinLoadAndRunScript(g_kwin.bus, g_kwin.scriptPath, g_kwin.pluginName);
    g_kwin.scriptStartedAt = monotonicNow();
    if (!g_kwin.scriptRunning) {
        removeScriptCopy();
        return ScriptStart::refused;
    }
    if (!unloadRegistered) {
        unloadRegistered = true;
        std::atexit(unloadScriptAtExit);
    }
    return ScriptStart::running;
}

void cancelLoadRetry() {
    if (g_kwin.loadRetryTimer != 0)
        g_source_remove(g_kwin.loadRetryTimer);
    g_kwin.loadRetryTimer = 0;
}

gboolean retryScript(gpointer);

void startScriptOrRetry() {
    cancelLoadRetry();
    const double began = monotonicNow();
    const ScriptStart start = startScript();
    if (start == ScriptStart::running) {
        post(DesktopEvent::applicationActivated);
        return;
    }
    // Meanwhile the accessibility side tells of activations.
    tellSilence();
    // A KWin that let a call run into the time limit is not asked again
    // until it comes back: every try would hold up the main thread.
    const bool answered = monotonicNow() - began < kKWinCallTimeoutMs / 1000.0;
    if (start == ScriptStart::refused && answered && --g_kwin.loadAttemptsLeft > 0) {
        g_kwin.loadRetryTimer = g_timeout_add(kLoadRetryMilliseconds, retryScript, nullptr);
        return;
    }
    if (start == ScriptStart::refused)
        std::fprintf(stderr, "TockWise KWin did not run the window script %s\n", g_kwin.pluginName.c_str());
}

gboolean retryScript(gpointer) {
    g_kwin.loadRetryTimer = 0;
    startScriptOrRetry();
    return G_SOURCE_REMOVE;
}

void startScriptWithRetries() {
    g_kwin.loadAttemptsLeft = kLoadAttempts;
    startScriptOrRetry();
}

bool takeReport(const std::string& text) {
    auto report = parseKWinReport(text);
    if (!report)
        return false;
    g_kwin.numbers.assign(*report);
    // KWin has read the script once it reports.
    removeScriptCopy();
    const bool departed = g_kwin.report && kwinOwnerDeparted(*g_kwin.report, *report);
    const bool first = !g_kwin.report;
    g_kwin.report = std::move(*report);
    if (first) {
        // The first report replaces whatever stood in before it.
        g_kwin.front.reset(kwinFrontKey(*g_kwin.report));
        postActivation();
    } else {
        g_kwin.front.frontIs(kwinFrontKey(*g_kwin.report));
    }
    if (departed)
        post(DesktopEvent::applicationTerminated);
    return true;
}

void onReportCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    reportHeard(invocation);
    if (!sender || g_kwin.kwinOwner.empty() || g_kwin.kwinOwner != sender) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "Only KWin reports windows here");
        return;
    }
    const gchar* text = nullptr;
    if (g_strcmp0(method, "Report") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")))
        g_variant_get(parameters, "(&s)", &text);
    if (!text || !takeReport(text)) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                   "Expected Report with the window script's state");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void onKWinAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer) {
    if (!owner || g_kwin.kwinOwner == owner)
        return;
    // KWin came back (or another KWin took over): the old script went with it.
    setKWinOwner(owner);
    startScriptWithRetries();
}

void onKWinVanished(GDBusConnection*, const gchar*, gpointer) {
    if (g_kwin.kwinOwner.empty())
        return;
    setKWinOwner("");
    cancelLoadRetry();
    g_kwin.scriptRunning = false;
    g_kwin.report.reset();
    removeScriptCopy();
    tellSilence();
    post(DesktopEvent::applicationActivated);
}

bool exportReportObject() {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kReportIntrospection, &error);
    if (!node)
        return false;
    static const GDBusInterfaceVTable vtable = {onReportCall, nullptr, nullptr, {}};
    return g_dbus_connection_register_object(g_kwin.bus, kReportPath, node->interfaces[0], &vtable, nullptr, nullptr,
                                             &error) != 0;
}

// The first answers after the script started wait a moment for its first
// report rather than call an unseen window list missing.
void awaitFirstReport() {
    if (!g_kwin.scriptRunning || g_kwin.report || g_kwin.awaitingFirstReport)
        return;
    g_kwin.awaitingFirstReport = true;
    const double deadline = g_kwin.scriptStartedAt + kFirstReportSeconds;
    for (double now = monotonicNow(); !g_kwin.report && g_kwin.scriptRunning && now < deadline; now = monotonicNow())
        runMainContextOnce(deadline - now);
    g_kwin.awaitingFirstReport = false;
    // A script KWin took but never ran stays silent.
    if (!g_kwin.report && monotonicNow() >= deadline)
        tellSilence();
}

} // namespace

const KWinReport* currentKWinReport() {
    awaitFirstReport();
    if (g_kwin.kwinOwner.empty() || !g_kwin.report)
        return nullptr;
    return &*g_kwin.report;
}

const KWinWindow* kwinFrontWindow(const KWinReport& report) {
    const auto& front = g_kwin.front.announced();
    for (const KWinWindow& window : report.windows)
        if (front && window.id == front->id)
            return &window;
    return nullptr;
}

bool kwinOnBus() { return !g_kwin.kwinOwner.empty(); }

bool kwinActivationWaiting() {
    std::lock_guard lock(g_arriving.mutex);
    return !g_arriving.activations.empty();
}

void setKWinReportHandlers(DesktopEventHandler handler, std::function<void()> scriptSilent) {
    g_kwin.handler = std::move(handler);
    g_kwin.scriptSilent = std::move(scriptSilent);
    if (!g_kwin.scriptRunning)
        tellSilence();
}

bool startKWinReports() {
    g_autoptr(GError) error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return false;
    const std::string owner = kwinBusOwner(bus);
    // Without KWin's scripting interface this is no KWin session to talk to.
    if (owner.empty() || !kwinScriptLoaded(bus, "tockwise-capture-probe")) {
        g_object_unref(bus);
        return false;
    }
    g_kwin.bus = bus;
    setKWinOwner(owner);
    g_dbus_connection_add_filter(bus, noteArrivingReport, nullptr, nullptr);
    g_kwin.pluginName = "tockwise-capture-" + std::to_string(getpid());
    if (exportReportObject())
        startScriptWithRetries();
    g_bus_watch_name_on_connection(bus, kKWinBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, onKWinAppeared, onKWinVanished,
                                   nullptr, nullptr);
    return true;
}
