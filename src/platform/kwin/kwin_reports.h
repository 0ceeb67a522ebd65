// The window script's reports: the shell's object on the session bus, which
// only KWin's connection may call; the script, loaded into KWin (again when
// KWin comes back) and unloaded when its owner ends; the latest report.
#pragma once

#include "platform/desktop_events.h"
#include "platform/front_window_gate.h"
#include "platform/kwin/kwin_window_model.h"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The script in the bundle's Resources folder.
constexpr const char* kKWinScriptResource = "tockwise-kwin-window-report.js";

struct ArrivingKWinReports;

// Everything here is touched on the main thread only, but for the reports
// arriving, which the bus connection's reader thread notes.
class KWinReports {
public:
    // Exports the object and loads the script; nullptr when KWin's scripting
    // interface does not answer on the session bus.
    static std::unique_ptr<KWinReports> start();
    // Unloads the script: KWin would otherwise keep reporting to a name that
    // is gone.
    ~KWinReports();
    KWinReports(const KWinReports&) = delete;
    KWinReports& operator=(const KWinReports&) = delete;

    // Activations and ended applications go to `handler`; `scriptSilent`
    // runs once, when the script turns out missing or stops reporting.
    void setHandlers(DesktopEventHandler handler, std::function<void()> scriptSilent);

    // The latest report; nullptr while the script does not report.
    const KWinReport* current() const;
    // The active window; while KWin passes through "none", still the one that was.
    const KWinWindow* frontWindow(const KWinReport& report) const;
    // Whether KWin is on the session bus at all.
    bool kwinOnBus() const { return !kwinOwner_.empty(); }
    // A report that makes another window active has reached the bus
    // connection and waits to be heard on the main context.
    bool activationWaiting() const;

private:
    enum class ScriptStart { running, refused, impossible };

    explicit KWinReports(GDBusConnection* bus, const std::string& owner);

    static void onReportCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static void onKWinAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
    static void onKWinVanished(GDBusConnection*, const gchar*, gpointer self);
    static gboolean retryScript(gpointer self);

    void post(DesktopEvent event);
    void postActivation() { post(DesktopEvent::applicationActivated); }
    void tellSilence();
    void setKWinOwner(const std::string& owner);
    void removeScriptCopy();
    std::string writeScriptCopy();
    void unloadScript();
    ScriptStart startScript();
    void cancelLoadRetry();
    void startScriptOrRetry();
    void startScriptWithRetries();
    bool takeReport(const std::string& text);
    bool exportReportObject();
    void awaitFirstReport();
    void expectFirstReport();
    void cancelFirstReportDue();
    static gboolean firstReportDue(gpointer self);

    GDBusConnection* bus_ = nullptr; // one reference
    std::string kwinOwner_;          // the unique name that may report; "" while KWin is away
    std::string pluginName_;
    std::string scriptPath_; // the filled-in copy, until KWin has read it
    bool scriptRunning_ = false;
    guint firstReportTimer_ = 0;
    std::optional<KWinReport> report_;
    KWinWindowNumbers numbers_;
    DesktopEventHandler handler_;
    // KWin activates no window for a moment on the way from one window to
    // the next; until that has lasted, the window that was stays in front.
    FrontWindowGate<KWinFrontKey> front_{[this] { postActivation(); }};
    guint loadRetryTimer_ = 0;
    int loadAttemptsLeft_ = 0;
    // Told once when the script is missing or stays silent.
    std::function<void()> scriptSilent_;
    bool silenceTold_ = false;
    guint objectId_ = 0;
    guint kwinWatch_ = 0;
    guint filterId_ = 0;
    // Shared with the connection's filter, which may run after this ends.
    std::shared_ptr<ArrivingKWinReports> arriving_;
};
