// An empty HTTP POST to the local backend. The request never leaves the
// machine, so it needs no proxy, TLS or name lookup, and the helper maps no
// HTTP library for it (one would double its resident memory).
#pragma once

#include <string_view>

// Sends "POST `path`" without a body to 127.0.0.1:`port` and reads the reply,
// which it drops, until the server closes, all within `timeoutMs`. True when
// the server answered with an HTTP status line.
bool postEmptyToLoopback(int port, std::string_view path, int timeoutMs);
