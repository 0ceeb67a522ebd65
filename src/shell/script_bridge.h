// The one message the page may send the shell:
// window.webkit.messageHandlers.tockwiseApp.postMessage("close-confirmed").
#pragma once

class TockWiseAppDelegate;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

inline constexpr const char* kScriptMessageHandlerName = "tockwiseApp";
inline constexpr const char* kCloseConfirmedMessage = "close-confirmed";

void registerScriptBridge(WebKitUserContentManager* manager, TockWiseAppDelegate* delegate);
