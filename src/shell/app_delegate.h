// The one object the user interface calls back: window, web view, status item.
#pragma once

#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _WebKitWebView WebKitWebView;

// The status-bar item on the session bus; removing it takes it off the bar.
struct StatusItem;
struct StatusItemRemover {
    void operator()(StatusItem* item) const;
};

class TockWiseAppDelegate {
public:
    // The main window (a GtkWindow) and the web view filling it; both absent
    // until the window is first shown, then kept for the life of the process.
    GtkWidget* window = nullptr;
    WebKitWebView* webView = nullptr;
    // Absent after the app was closed.
    std::unique_ptr<StatusItem, StatusItemRemover> statusItem;
    // The menu bar built by installMainMenu, packed into the window once it exists.
    GtkWidget* mainMenuBar = nullptr;
    GtkAccelGroup* menuAccelerators = nullptr;

    const std::string& appURL() const { return appURL_; }
    void setAppURL(const std::string& url) { appURL_ = url; }

    // The members are defined beside what they drive, one file each:
    // app_window.cpp
    void createWindowIfNeeded();
    void showAppWindow(void* sender);
    // close_flow.cpp
    bool windowShouldClose();
    void askAndClose();
    void closeAppFromMenu(void* sender);
    void quitFromMenu(void* sender);
    void closeNowWithoutAsking();
    // script_bridge.cpp
    void didReceiveScriptMessage(const std::string* stringBody);
    // status_item.cpp
    void installStatusItem();
    // reopen.cpp
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

private:
    std::string appURL_;
};

// Set at an app-mode start with a display; absent otherwise.
extern TockWiseAppDelegate* g_app_delegate;
