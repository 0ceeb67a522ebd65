#include "platform/kwin/kwin_reports.h"

#include "core/data_locations.h"
#include "core/event_pump.h"
#include "platform/kwin/kwin_scripting.h"
#include "util/clock.h"
#include "util/files.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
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
constexpr guint kFirstReportMilliseconds = 1000;
// KWin takes its name on the bus before its scripting interface is up, so a
// KWin that has just (re)started is asked again a few times.
constexpr guint kLoadRetryMilliseconds = 500;
constexpr int kLoadAttempts = 20;

bool isReportCall(GDBusMessage* message) {
    return g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
           g_strcmp0(g_dbus_message_get_path(message), kReportPath) == 0 &&
           g_strcmp0(g_dbus_message_get_interface(message), kReportInterface) == 0 &&
           g_strcmp0(g_dbus_message_get_member(message), "Report") == 0;
}

} // namespace

// Reports as the bus connection's reader thread receives them, before the
// main context hears them: those that make another window active wait, by
// serial, until they are heard.
struct ArrivingKWinReports {
    mutable std::mutex mutex;
    std::string kwinOwner; // as the main thread last set it
    std::string active;    // the active window of the last report received
    std::set<guint32> activations;
};

namespace {

// On the reader thread, for every message the connection receives.
GDBusMessage* noteArrivingReport(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || !isReportCall(message))
        return message;
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
        return message;
    const gchar* text = nullptr;
    g_variant_get(body, "(&s)", &text);
    const gchar* sender = g_dbus_message_get_sender(message);
    ArrivingKWinReports& arriving = **static_cast<std::shared_ptr<ArrivingKWinReports>*>(data);
    std::lock_guard lock(arriving.mutex);
    if (!sender || arriving.kwinOwner.empty() || arriving.kwinOwner != sender)
        return message;
    if (kwinReportActivates(text, arriving.active))
        arriving.activations.insert(g_dbus_message_get_serial(message));
    return message;
}

void releaseArriving(gpointer data) { delete static_cast<std::shared_ptr<ArrivingKWinReports>*>(data); }

} // namespace

KWinReports::KWinReports(GDBusConnection* bus, const std::string& owner)
    : bus_(bus), pluginName_("tockwise-capture-" + std::to_string(getpid())),
      arriving_(std::make_shared<ArrivingKWinReports>()) {
    setKWinOwner(owner);
}

KWinReports::~KWinReports() {
    unloadScript();
    cancelLoadRetry();
    cancelFirstReportDue();
    if (kwinWatch_ != 0)
        g_bus_unwatch_name(kwinWatch_);
    if (objectId_ != 0)
        g_dbus_connection_unregister_object(bus_, objectId_);
    if (filterId_ != 0)
        g_dbus_connection_remove_filter(bus_, filterId_);
    g_object_unref(bus_);
}

void KWinReports::post(DesktopEvent event) {
    if (handler_)
        handler_(event);
}

void KWinReports::tellSilence() {
    if (silenceTold_ || !scriptSilent_)
        return;
    silenceTold_ = true;
    scriptSilent_();
}

void KWinReports::setKWinOwner(const std::string& owner) {
    kwinOwner_ = owner;
    std::lock_guard lock(arriving_->mutex);
    arriving_->kwinOwner = owner;
}

bool KWinReports::activationWaiting() const {
    std::lock_guard lock(arriving_->mutex);
    return !arriving_->activations.empty();
}

void KWinReports::removeScriptCopy() {
    if (scriptPath_.empty())
        return;
    g_unlink(scriptPath_.c_str());
    scriptPath_.clear();
}

// The bundled script with the shell's unique bus name in it, in a private
// file of the user's runtime folder; "" when it cannot be written.
std::string KWinReports::writeScriptCopy() {
    const char* uniqueName = g_dbus_connection_get_unique_name(bus_);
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

void KWinReports::unloadScript() {
    if (scriptRunning_ && !kwinOwner_.empty())
        kwinUnloadScript(bus_, pluginName_);
    scriptRunning_ = false;
    removeScriptCopy();
}

KWinReports::ScriptStart KWinReports::startScript() {
    report_.reset();
    scriptRunning_ = false;
    removeScriptCopy();
    if (kwinOwner_.empty())
        return ScriptStart::impossible;
    // A script under this name is a killed shell's that had this pid before.
    if (kwinScriptLoaded(bus_, pluginName_).value_or(false))
        kwinUnloadScript(bus_, pluginName_);
    scriptPath_ = writeScriptCopy();
    if (scriptPath_.empty())
        return ScriptStart::impossible;
    scriptRunning_ = kwinLoadAndRunScript(bus_, scriptPath_, pluginName_);
    if (!scriptRunning_) {
        removeScriptCopy();
        return ScriptStart::refused;
    }
    return ScriptStart::running;
}

void KWinReports::cancelLoadRetry() {
    if (loadRetryTimer_ != 0)
        g_source_remove(loadRetryTimer_);
    loadRetryTimer_ = 0;
}

void KWinReports::startScriptOrRetry() {
    cancelLoadRetry();
    const double began = monotonicNow();
    const ScriptStart start = startScript();
    if (start == ScriptStart::running) {
        expectFirstReport();
        postActivation();
        return;
    }
    // Meanwhile the accessibility side tells of activations.
    tellSilence();
    // A KWin that let a call run into the time limit is not asked again
    // until it comes back: every try would hold up the main thread.
    const bool answered = monotonicNow() - began < kKWinCallTimeoutMs / 1000.0;
    if (start == ScriptStart::refused && answered && --loadAttemptsLeft_ > 0) {
        loadRetryTimer_ = g_timeout_add(kLoadRetryMilliseconds, retryScript, this);
        return;
    }
    if (start == ScriptStart::refused)
        std::fprintf(stderr, "TockWise KWin did not run the window script %s\n", pluginName_.c_str());
}

gboolean KWinReports::retryScript(gpointer self) {
    auto* reports = static_cast<KWinReports*>(self);
    reports->loadRetryTimer_ = 0;
    reports->startScriptOrRetry();
    return G_SOURCE_REMOVE;
}

void KWinReports::startScriptWithRetries() {
    loadAttemptsLeft_ = kLoadAttempts;
    startScriptOrRetry();
}

bool KWinReports::takeReport(const std::string& text) {
    auto report = parseKWinReport(text);
    if (!report)
        return false;
    numbers_.assign(*report);
    // KWin has read the script once it reports.
    removeScriptCopy();
    const bool departed = report_ && kwinOwnerDeparted(*report_, *report);
    const bool first = !report_;
    report_ = std::move(*report);
    if (first) {
        // The first report replaces whatever stood in before it.
        front_.reset(kwinFrontKey(*report_));
        postActivation();
    } else {
        front_.frontIs(kwinFrontKey(*report_));
    }
    if (departed)
        post(DesktopEvent::applicationTerminated);
    return true;
}

void KWinReports::onReportCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* reports = static_cast<KWinReports*>(self);
    {
        std::lock_guard lock(reports->arriving_->mutex);
        reports->arriving_->activations.erase(
            g_dbus_message_get_serial(g_dbus_method_invocation_get_message(invocation)));
    }
    if (!sender || reports->kwinOwner_.empty() || reports->kwinOwner_ != sender) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                   "Only KWin reports windows here");
        return;
    }
    const gchar* text = nullptr;
    if (g_strcmp0(method, "Report") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")))
        g_variant_get(parameters, "(&s)", &text);
    if (!text || !reports->takeReport(text)) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                   "Expected Report with the window script's state");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void KWinReports::onKWinAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    auto* reports = static_cast<KWinReports*>(self);
    if (!owner || reports->kwinOwner_ == owner)
        return;
    // KWin came back (or another KWin took over): the old script went with it.
    reports->setKWinOwner(owner);
    reports->startScriptWithRetries();
}

void KWinReports::onKWinVanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* reports = static_cast<KWinReports*>(self);
    if (reports->kwinOwner_.empty())
        return;
    reports->setKWinOwner("");
    reports->cancelLoadRetry();
    reports->scriptRunning_ = false;
    reports->report_.reset();
    reports->removeScriptCopy();
    reports->tellSilence();
    reports->postActivation();
}

bool KWinReports::exportReportObject() {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kReportIntrospection, &error);
    if (!node)
        return false;
    static const GDBusInterfaceVTable vtable = {onReportCall, nullptr, nullptr, {}};
    objectId_ = g_dbus_connection_register_object(bus_, kReportPath, node->interfaces[0], &vtable, this, nullptr,
                                                  &error);
    return objectId_ != 0;
}

// A script KWin took but that never reports stays silent: once it has had
// its moment, the accessibility side is told to stand in.
void KWinReports::expectFirstReport() {
    cancelFirstReportDue();
    firstReportTimer_ = g_timeout_add(kFirstReportMilliseconds, firstReportDue, this);
}

gboolean KWinReports::firstReportDue(gpointer self) {
    auto* reports = static_cast<KWinReports*>(self);
    reports->firstReportTimer_ = 0;
    if (!reports->report_ && reports->scriptRunning_)
        reports->tellSilence();
    return G_SOURCE_REMOVE;
}

void KWinReports::cancelFirstReportDue() {
    if (firstReportTimer_ != 0)
        g_source_remove(firstReportTimer_);
    firstReportTimer_ = 0;
}

// At start-up the first report is waited for (a moment at most), so the
// first snapshot and the permission check see the windows rather than a
// list that has not come yet. Later scripts (KWin came back) are not waited
// for: until their report, the window list is unknown.
void KWinReports::awaitFirstReport() {
    const double deadline = monotonicNow() + kFirstReportMilliseconds / 1000.0;
    for (double now = monotonicNow(); !report_ && scriptRunning_ && now < deadline; now = monotonicNow())
        runMainContextOnce(deadline - now);
}

const KWinReport* KWinReports::current() const {
    if (kwinOwner_.empty() || !report_)
        return nullptr;
    return &*report_;
}

const KWinWindow* KWinReports::frontWindow(const KWinReport& report) const {
    const auto& front = front_.announced();
    for (const KWinWindow& window : report.windows)
        if (front && window.id == front->id)
            return &window;
    return nullptr;
}

void KWinReports::setHandlers(DesktopEventHandler handler, std::function<void()> scriptSilent) {
    handler_ = std::move(handler);
    scriptSilent_ = std::move(scriptSilent);
    if (!scriptRunning_)
        tellSilence();
}

std::unique_ptr<KWinReports> KWinReports::start() {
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
    std::unique_ptr<KWinReports> reports(new KWinReports(bus, owner));
    reports->filterId_ = g_dbus_connection_add_filter(
        bus, noteArrivingReport, new std::shared_ptr<ArrivingKWinReports>(reports->arriving_), releaseArriving);
    if (reports->exportReportObject()) {
        reports->startScriptWithRetries();
        reports->awaitFirstReport();
    }
    reports->kwinWatch_ = g_bus_watch_name_on_connection(bus, kKWinBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                         onKWinAppeared, onKWinVanished, reports.get(), nullptr);
    return reports;
}
