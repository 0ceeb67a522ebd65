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

    void createWindowIfNeeded();
    void showAppWindow(void* sender);
    void closeNowWithoutAsking();
    void didReceiveScriptMessage(const std::string* stringBody);
    void askAndClose();
    void closeAppFromMenu(void* sender);
    void quitFromMenu(void* sender);
    void installStatusItem();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool windowShouldClose();

private:
    std::string appURL_;
};

// Set at an app-mode start with a display; absent otherwise.
extern TockWiseAppDelegate* g_app_delegate;
