// The page's alert, confirm and file-open dialogs.
#pragma once

class TockWiseAppDelegate;
typedef struct _WebKitWebView WebKitWebView;

inline constexpr const char* kPageAlertTitle = "Tockwise Capture";

// Text prompts and leave-page questions keep the web view's own dialogs.
void attachWebDialogs(WebKitWebView* webView, TockWiseAppDelegate* delegate);
