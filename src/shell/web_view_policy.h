// What the web view may show itself, and what goes to the system's default
// handler instead.
#pragma once

#include <optional>
#include <string>

class TockWiseAppDelegate;
typedef struct _WebKitWebView WebKitWebView;

// True for scheme "http", no user information and host "127.0.0.1" exactly;
// port, path and query are not looked at. Other names of this machine and
// https are not local.
bool isLocalAppURL(const std::string& url);
// Local app URLs and about:, blob: and data: URLs stay in the web view.
bool navigationStaysInWebView(const std::string& url);
enum class NavigationOutcome {
    load,      // stays in the web view
    handOver,  // cancelled and opened by the default browser
    refuse,    // cancelled in place
};
// Only a navigation that a user action started (a click on a link, a form
// sent) goes to the default browser. A page loading or redirecting on its own,
// or a frame it embeds, never opens the browser; the web view keeps it off.
NavigationOutcome navigationOutcome(const std::string& url, bool startedByUserAction);
// A response whose Content-Disposition (any letter case) names an attachment.
bool isDownloadResponse(const std::optional<std::string>& contentDisposition);
// Hands the URL to the system's default handler; failures are ignored and an
// empty URL does nothing.
void openOutside(const std::string& url);

// Navigation, new-window and response decisions, downloads, and the reload
// after a crashed web process.
void attachWebViewPolicy(WebKitWebView* webView, TockWiseAppDelegate* delegate);
