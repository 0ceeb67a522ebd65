#include "shell/web_view_policy.h"

#include "util/text.h"
#include "util/web_address.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace {

std::string lowerScheme(const std::string& url) {
    g_autofree char* scheme = g_uri_parse_scheme(url.c_str());
    return scheme ? toLowerAscii(scheme) : std::string();
}

bool decideNavigation(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string url = uri ? uri : "";
    bool userAction = action && webkit_navigation_action_is_user_gesture(action);
    switch (navigationOutcome(url, userAction)) {
    case NavigationOutcome::load:
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        return true;
    case NavigationOutcome::handOver:
        openOutside(url);
        break;
    case NavigationOutcome::refuse:
        break;
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

std::optional<std::string> contentDisposition(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (!headers)
        return std::nullopt;
    const char* value = soup_message_headers_get_one(headers, "Content-Disposition");
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool decideResponse(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    bool download = response && isDownloadResponse(contentDisposition(response));
    if (!download && webkit_response_policy_decision_is_mime_type_supported(decision)) {
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        return true;
    }
    // The default handler fetches it again on its own.
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    openOutside(uri ? uri : "");
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        return decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
    return FALSE;
}

// A page never opens a second window inside the shell.
GtkWidget* onCreateWebView(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    openOutside(uri ? uri : "");
    return nullptr;
}

// A download never writes a file: its address goes to the default handler,
// which fetches it the way the user's own browser would.
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string url = uri ? uri : "";
    webkit_download_cancel(download);
    openOutside(url);
}

void onWebProcessTerminated(WebKitWebView* webView, WebKitWebProcessTerminationReason, gpointer) {
    webkit_web_view_reload(webView);
}

} // namespace

bool isLocalAppURL(const std::string& url) { return isLocalBackendAddress(url); }

bool navigationStaysInWebView(const std::string& url) {
    if (isLocalAppURL(url))
        return true;
    std::string scheme = lowerScheme(url);
    return scheme == "about" || scheme == "blob" || scheme == "data";
}

NavigationOutcome navigationOutcome(const std::string& url, bool startedByUserAction) {
    if (navigationStaysInWebView(url))
        return NavigationOutcome::load;
    return startedByUserAction ? NavigationOutcome::handOver : NavigationOutcome::refuse;
}

bool isDownloadResponse(const std::optional<std::string>& contentDisposition) {
    return contentDisposition && toLowerAscii(*contentDisposition).find("attachment") != std::string::npos;
}

void openOutside(const std::string& url) {
    if (url.empty())
        return;
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

void attachWebViewPolicy(WebKitWebView* webView, TockWiseAppDelegate* delegate) {
    g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), delegate);
    g_signal_connect(webView, "create", G_CALLBACK(onCreateWebView), delegate);
    g_signal_connect(webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), delegate);
    g_signal_connect(webkit_web_view_get_context(webView), "download-started", G_CALLBACK(onDownloadStarted), delegate);
}
