// The preparation job: chooses the local cache entry, else the runtime copy,
// on a background thread while the main thread keeps serving events.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

struct PreparedBackend {
    std::optional<std::string> executablePath;
    std::optional<std::string> identity;
    bool ready = false;
};

// Fills `record`, then releases `signal` exactly once.
void prepareBackend(const std::string& projectRoot, std::counting_semaphore<>& signal, PreparedBackend& record);

// The record and its signal, shared with the job so that neither goes away
// while the job still runs (a stop signal can end the wait early).
struct BackendPreparation {
    PreparedBackend record;
    std::counting_semaphore<> done{0};
    // Set after `done` was raised, and the default main context woken, so a
    // loop that asks on each pass learns of the end without waiting in steps.
    std::atomic<bool> finished{false};
};

// Starts prepareBackend on its own thread; the caller reads `record` only
// after acquiring `done`.
std::shared_ptr<BackendPreparation> startBackendPreparation(const std::string& projectRoot);
