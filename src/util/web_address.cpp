#include "util/web_address.h"

#include <glib.h>

namespace {

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
constexpr int kHttpPort = 80;

bool splitsDifferentlyElsewhere(std::string_view text) {
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f || c == '\\')
            return true;
    }
    return false;
}

} // namespace

std::optional<WebAddress> parseWebAddress(std::string_view text) {
    if (text.empty() || splitsDifferentlyElsewhere(text))
        return std::nullopt;
    std::string owned(text);
    // Encoded: escapes are neither decoded nor checked. Relaxed: a "%" that
    // begins no escape is a plain character, as in the web view.
    g_autoptr(GUri) uri =
        g_uri_parse(owned.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr);
    if (!uri)
        return std::nullopt;
    WebAddress address;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    address.scheme = scheme ? scheme : "";
    address.host = host ? host : "";
    address.port = g_uri_get_port(uri);
    address.hasUserInfo = g_uri_get_userinfo(uri) != nullptr;
    return address;
}

bool isLocalBackendAddress(const WebAddress& address) {
    return address.scheme == "http" && !address.hasUserInfo && address.host == "127.0.0.1";
}

bool isLocalBackendAddress(std::string_view text) {
    auto address = parseWebAddress(text);
    return address && isLocalBackendAddress(*address);
}

bool isRecordedLoopbackAddress(std::string_view text) {
    return text.starts_with(kLoopbackPrefix) && isLocalBackendAddress(text);
}

std::string loopbackBaseAddress(std::string_view text) {
    auto address = parseWebAddress(text);
    if (!address || !isLocalBackendAddress(*address))
        return "";
    int port = address->port >= 0 ? address->port : kHttpPort;
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}
