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
// A response whose Content-Disposition (any letter case) names an attachment.
bool isDownloadResponse(const std::optional<std::string>& contentDisposition);
// Hands the URL to the system's default handler; failures are ignored and an
// empty URL does nothing.
void openOutside(const std::string& url);

// Navigation, new-window and response decisions, and the reload after a
// crashed web process.
void attachWebViewPolicy(WebKitWebView* webView, TockWiseAppDelegate* delegate);
