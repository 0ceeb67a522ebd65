// The one reading of every web address the shell takes from a file or is asked
// to follow: what counts as the local backend, and where its quit request goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct WebAddress {
    std::string scheme;  // lower case
    std::string host;    // "" when the address has no host
    int port = -1;       // -1 when none is written
    bool hasUserInfo = false;
};

// The parts of an absolute address, or nullopt when it does not parse. Read as
// leniently as the web view reads it: a stray "%" in the path, query or fragment
// is kept as it is. Spaces, control characters and backslashes make it
// unparsable, since other readers split such addresses differently.
std::optional<WebAddress> parseWebAddress(std::string_view text);

// Scheme "http", no user information, host exactly "127.0.0.1"; the port,
// path and query are not looked at.
bool isLocalBackendAddress(const WebAddress& address);
bool isLocalBackendAddress(std::string_view text);

// A text the backend wrote into one of its address files: it begins with
// "http://127.0.0.1:" and is a local backend address.
bool isRecordedLoopbackAddress(std::string_view text);

// "http://127.0.0.1:PORT/" from the parsed parts of a local backend address
// (port 80 when none is written); nothing of its path or query is kept.
// "" for any other text.
std::string loopbackBaseAddress(std::string_view text);
