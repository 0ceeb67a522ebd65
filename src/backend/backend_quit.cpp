#include "backend/backend_quit.h"

#include "backend/backend_task.h"
#include "core/data_locations.h"
#include "util/clock.h"
#include "util/files.h"
#include "util/text.h"
#include "util/web_address.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

double g_quit_requested_at = 0;

namespace {

constexpr const char* kDefaultBackendUrl = "http://127.0.0.1:8769/";
constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
constexpr long kQuitTimeoutMs = 3000;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t discardReply(char*, size_t size, size_t count, void*) { return size * count; }

bool isValidUrl(const std::string& url) {
    std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
    return parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
}

void postQuit(const std::string& url) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return;
    // An empty POST: no body and no content type of our own.
    std::unique_ptr<curl_slist, CurlDeleter> headers(curl_slist_append(nullptr, "Content-Type:"));
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kQuitTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // The backend is on loopback; a proxy from the environment must not see it.
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discardReply);
    curl_easy_perform(curl.get());
}

} // namespace

std::string recordedBackendUrl() {
    std::string path = pathJoin(removeLastPathComponent(localFrontmostPath()), "backend_url.txt");
    auto text = readUtf8File(path);
    if (!text)
        return kDefaultBackendUrl;
    std::string trimmed = trimWhitespace(*text);
    if (!trimmed.starts_with(kLoopbackPrefix))
        return kDefaultBackendUrl;
    // Another host or user information behind the loopback text is foreign;
    // a text that is no address at all is kept, and then no request is sent.
    auto address = parseWebAddress(trimmed);
    if (address && !isLocalBackendAddress(*address))
        return kDefaultBackendUrl;
    return trimmed;
}

std::string backendBaseUrl() { return loopbackBaseAddress(recordedBackendUrl()); }

std::string backendQuitUrl() {
    std::string base = backendBaseUrl();
    return base.empty() ? "" : base + "api/app/quit";
}

void requestBackendQuit() {
    if (g_quit_requested_at > 0)
        return;
    g_quit_requested_at = referenceDateNow();
    std::string url = backendQuitUrl();
    // Global set-up is not thread-safe, so it happens here, on the main thread.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!isValidUrl(url))
        return;
    try {
        std::thread(postQuit, url).detach();
    } catch (const std::system_error&) {
        // No request then; the wait-and-terminate steps stop the backend.
    }
}

void shutdownBackendWithin(double seconds) {
    if (!g_backend_task || !g_backend_task->isRunning())
        return;
    requestBackendQuit();
    if (!g_backend_task->waitForExit(seconds))
        terminateAndReap(*g_backend_task);
}

void shutdownBackendNow() { shutdownBackendWithin(fixedWait(5.0)); }
