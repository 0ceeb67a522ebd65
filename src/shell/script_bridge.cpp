#include "shell/script_bridge.h"

#include "shell/app_delegate.h"

#include <webkit2/webkit2.h>

#include <string>

namespace {

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* delegate = static_cast<TockWiseAppDelegate*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) {
        delegate->didReceiveScriptMessage(nullptr);
        return;
    }
    g_autofree char* text = jsc_value_to_string(value);
    std::string body = text ? text : "";
    delegate->didReceiveScriptMessage(&body);
}

} // namespace

void registerScriptBridge(WebKitUserContentManager* manager, TockWiseAppDelegate* delegate) {
    std::string signal = std::string("script-message-received::") + kScriptMessageHandlerName;
    // Connected before the name is registered, so no message can slip past.
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(onScriptMessage), delegate);
    webkit_user_content_manager_register_script_message_handler(manager, kScriptMessageHandlerName);
}

void TockWiseAppDelegate::didReceiveScriptMessage(const std::string* stringBody) {
    // The page has asked the user already; any other body is ignored.
    if (stringBody && *stringBody == kCloseConfirmedMessage)
        closeNowWithoutAsking();
}
