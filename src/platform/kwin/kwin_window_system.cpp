#include "platform/kwin/kwin_window_system.h"

#include "core/data_locations.h"
#include "core/event_pump.h"
#include "platform/atspi/atspi_active_frame.h"
#include "platform/atspi/atspi_element.h"
#include "platform/kwin/kwin_scripting.h"
#include "platform/kwin/kwin_window_model.h"
#include "platform/session/permission_prompts.h"
#include "platform/x11/desktop_entries.h"
#include "util/clock.h"
#include "util/files.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

// The shell's own object, which only KWin's connection may call.
constexpr const char* kReportPath = "/com/tockwise/capture/KWin";
constexpr const char* kReportIntrospection =
    "<node><interface name='com.tockwise.capture.KWinReports'>"
    "<method name='Report'><arg type='s' name='state' direction='in'/></method>"
    "</interface></node>";
constexpr const char* kScriptResource = "tockwise-kwin-window-report.js";
constexpr const char* kBusNamePlaceholder = "@SHELL_BUS_NAME@";
// How long the first answers wait for the script's first report.
constexpr double kFirstReportSeconds = 1.0;
// KWin activates no window for a moment on the way from one window to the
// next; that moment is announced only once it has lasted this long, so one
// switch writes one snapshot.
constexpr guint kNoneSettleMilliseconds = 60;
// KWin takes its name on the bus before its scripting interface is up, so a
// KWin that has just (re)started is asked again a few times.
constexpr guint kLoadRetryMilliseconds = 500;
constexpr int kLoadAttempts = 20;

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
    guint noneSettleTimer = 0;
    std::string heldActive; // the window still counted active while "none" settles
    guint loadRetryTimer = 0;
    int loadAttemptsLeft = 0;
    // AT-SPI's active frame answers while the script does not.
    std::unique_ptr<WindowSystem> fallback;
    bool fallbackMade = false;
    bool fallbackEventsStarted = false;
};

KWinState g_kwin;

void post(DesktopEvent event) {
    if (g_kwin.handler)
        g_kwin.handler(event);
}

WindowSystem* fallback() {
    if (!g_kwin.fallbackMade) {
        g_kwin.fallbackMade = true;
        g_kwin.fallback = makeActiveFrameWindowSystem();
    }
    return g_kwin.fallback.get();
}

// Once the script is missing, activations come from the accessibility side.
void startFallbackEvents() {
    if (g_kwin.fallbackEventsStarted || !g_kwin.handler || !fallback())
        return;
    g_kwin.fallbackEventsStarted = true;
    fallback()->startWorkspaceEvents(g_kwin.handler);
}

void cancelNoneSettle() {
    if (g_kwin.noneSettleTimer != 0)
        g_source_remove(g_kwin.noneSettleTimer);
    g_kwin.noneSettleTimer = 0;
}

gboolean announceSettledNone(gpointer) {
    g_kwin.noneSettleTimer = 0;
    post(DesktopEvent::applicationActivated);
    return G_SOURCE_REMOVE;
}

void announceActivation(const std::string& wasActive, const KWinReport& report) {
    const bool settling = g_kwin.noneSettleTimer != 0;
    cancelNoneSettle();
    if (report.active.empty()) {
        // Until then a snapshot still sees the window that was active.
        g_kwin.heldActive = settling ? g_kwin.heldActive : wasActive;
        g_kwin.noneSettleTimer = g_timeout_add(kNoneSettleMilliseconds, announceSettledNone, nullptr);
        return;
    }
    post(DesktopEvent::applicationActivated);
}

const KWinWindow* frontWindow(const KWinReport& report) {
    if (g_kwin.noneSettleTimer == 0)
        return activeKWinWindow(report);
    for (const KWinWindow& window : report.windows)
        if (!g_kwin.heldActive.empty() && window.id == g_kwin.heldActive)
            return &window;
    return nullptr;
}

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
    auto script = readUtf8File(bundleResourceFolder() + "/" + kScriptResource);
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
    startFallbackEvents();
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
    const KWinReportEvents events = kwinReportEvents(g_kwin.report, *report);
    const std::string wasActive = g_kwin.report ? g_kwin.report->active : "";
    g_kwin.report = std::move(*report);
    if (events.activated)
        announceActivation(wasActive, *g_kwin.report);
    if (events.terminated)
        post(DesktopEvent::applicationTerminated);
    return true;
}

void onReportCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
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
    g_kwin.kwinOwner = owner;
    startScriptWithRetries();
}

void onKWinVanished(GDBusConnection*, const gchar*, gpointer) {
    if (g_kwin.kwinOwner.empty())
        return;
    g_kwin.kwinOwner.clear();
    cancelLoadRetry();
    g_kwin.scriptRunning = false;
    g_kwin.report.reset();
    removeScriptCopy();
    startFallbackEvents();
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
        startFallbackEvents();
}

const KWinReport* currentReport() {
    awaitFirstReport();
    if (g_kwin.kwinOwner.empty() || !g_kwin.report)
        return nullptr;
    return &*g_kwin.report;
}

AppIdentityHints hintsOf(const KWinWindow& window) {
    return AppIdentityHints{window.desktopFileName, window.resourceName, window.resourceClass};
}

RunningApplication applicationOf(const KWinWindow& window, int policy, ApplicationNamer& namer) {
    ApplicationNaming naming = namer.name(hintsOf(window), window.pid);
    RunningApplication app;
    app.pid = window.pid;
    app.activationPolicy = policy;
    app.localizedName = naming.localizedName;
    app.bundleIdentifier = naming.bundleIdentifier;
    return app;
}

int policyOf(const KWinWindow& window) {
    return kwinWindowMakesOwnerRegular(window) ? kActivationPolicyRegular : kActivationPolicyAccessory;
}

std::vector<WindowListEntry> listOf(const KWinReport& report) {
    ApplicationNamer namer;
    std::vector<WindowListEntry> list;
    for (const KWinWindow& window : report.windows) {
        auto layer = kwinWindowLayer(window);
        if (!layer)
            continue;
        WindowListEntry entry;
        entry.layer = layer;
        entry.number = window.number;
        entry.name = window.caption;
        entry.bounds = window.frame;
        if (window.pid != 0)
            entry.ownerPid = window.pid;
        entry.ownerName = namer.name(hintsOf(window), window.pid).localizedName;
        list.push_back(std::move(entry));
    }
    return list;
}

std::vector<RunningApplication> applicationsOf(const KWinReport& report) {
    // One application per owner, named after its first regular window, else its first.
    std::vector<const KWinWindow*> namedAfter;
    std::map<int32_t, size_t> indexOfPid;
    for (const KWinWindow& window : report.windows) {
        if (window.pid == 0)
            continue;
        auto [it, inserted] = indexOfPid.try_emplace(window.pid, namedAfter.size());
        if (inserted)
            namedAfter.push_back(&window);
        else if (policyOf(*namedAfter[it->second]) != kActivationPolicyRegular &&
                 policyOf(window) == kActivationPolicyRegular)
            namedAfter[it->second] = &window;
    }
    ApplicationNamer namer;
    std::vector<RunningApplication> apps;
    for (const KWinWindow* window : namedAfter)
        apps.push_back(applicationOf(*window, policyOf(*window), namer));
    return apps;
}

// An AX window is KWin's window of the same process with the same caption.
int numberOfAccessibleWindow(const AXRef& window, uint32_t& number) {
    const KWinReport* report = currentReport();
    auto element = atspiElement(window);
    AtspiAccessible* accessible = element ? element->accessible() : nullptr;
    if (!report || !accessible)
        return kAXErrorFailure;
    gint pid = 0;
    if (!atspiCall(accessible, [&](GError** error) { pid = atspi_accessible_get_process_id(accessible, error); }))
        return kAXErrorFailure;
    number = kwinWindowNumberFor(*report, pid, element->name().value_or(""));
    return number != 0 ? kAXErrorSuccess : kAXErrorFailure;
}

class KWinWindowSystem final : public WindowSystem {
public:
    const char* name() const override { return "KWin"; }

    std::optional<std::vector<WindowListEntry>> windowList() override {
        const KWinReport* report = currentReport();
        if (!report)
            return std::nullopt;
        return listOf(*report);
    }
    // Wayland hands no window's pixels to another client.
    WindowImageFunction windowImageFunction() override { return nullptr; }
    bool grantsWindowAccess() override { return currentReport() != nullptr; }
    void promptForWindowAccess() override {
        if (currentReport())
            return;
        if (g_kwin.kwinOwner.empty()) {
            showPromptNotification("Tockwise Capture cannot see your windows",
                                   "KWin does not answer on the session bus (org.kde.KWin). Tockwise Capture "
                                   "lists your windows through a small KWin script and loads it again as soon as "
                                   "KWin is back.");
            return;
        }
        showPromptNotification(
            "Tockwise Capture cannot see your windows",
            "KWin did not run the window script of Tockwise Capture (" + std::string(kScriptResource) +
                " in the application's Resources folder). Check that the file is there and that KWin's scripting "
                "interface (org.kde.KWin, /Scripting) is enabled; until then window titles and window ids come "
                "from accessibility alone.");
    }

    std::optional<RunningApplication> frontmostApplication() override {
        const KWinReport* report = currentReport();
        if (!report)
            return fallback() ? fallback()->frontmostApplication() : std::nullopt;
        const KWinWindow* active = frontWindow(*report);
        if (!active || active->pid == 0)
            return std::nullopt;
        ApplicationNamer namer;
        return applicationOf(*active, policyOf(*active), namer);
    }
    std::vector<RunningApplication> runningApplications() override {
        const KWinReport* report = currentReport();
        if (!report)
            return fallback() ? fallback()->runningApplications() : std::vector<RunningApplication>{};
        return applicationsOf(*report);
    }

    AXWindowNumberFunction windowNumberFunction() override { return numberOfAccessibleWindow; }
    // KWin reports frames; accessibility positions are not global on Wayland.
    std::optional<CGRect> frameOfReportedWindow(const CGRect&) override { return std::nullopt; }

    void startWorkspaceEvents(DesktopEventHandler handler) override {
        g_kwin.handler = std::move(handler);
        if (!g_kwin.scriptRunning)
            startFallbackEvents();
    }
};

} // namespace

std::unique_ptr<WindowSystem> makeKWinWindowSystem() {
    g_autoptr(GError) error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return nullptr;
    const std::string owner = kwinBusOwner(bus);
    // Without KWin's scripting interface this is no KWin session to talk to.
    if (owner.empty() || !kwinScriptLoaded(bus, "tockwise-capture-probe")) {
        g_object_unref(bus);
        return nullptr;
    }
    g_kwin.bus = bus;
    g_kwin.kwinOwner = owner;
    g_kwin.pluginName = "tockwise-capture-" + std::to_string(getpid());
    if (exportReportObject())
        startScriptWithRetries();
    g_bus_watch_name_on_connection(bus, kKWinBusName, G_BUS_NAME_WATCHER_FLAGS_NONE, onKWinAppeared, onKWinVanished,
                                   nullptr, nullptr);
    return std::make_unique<KWinWindowSystem>();
}
