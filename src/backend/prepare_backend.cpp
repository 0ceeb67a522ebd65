#include "backend/prepare_backend.h"

#include "backend/backend_cache.h"
#include "backend/backend_identity.h"
#include "backend/runtime_backend.h"

#include <glib.h>

#include <system_error>
#include <thread>

void prepareBackend(const std::string& projectRoot, std::counting_semaphore<>& signal, PreparedBackend& record) {
    std::optional<std::string> executablePath;
    std::optional<std::string> identity;
    bool ready = ensureLocalBackendCache(&executablePath, &identity);
    if (!ready) {
        ready = ensureRuntimeBackend(projectRoot);
        if (ready) {
            executablePath = runtimeBackendExecutable(projectRoot);
            identity = readBackendIdentity(executablePath);
        }
    }
    record.executablePath = std::move(executablePath);
    record.identity = std::move(identity);
    record.ready = ready;
    signal.release();
}

namespace {
void prepareAndTell(const std::string& projectRoot, BackendPreparation& preparation) {
    prepareBackend(projectRoot, preparation.done, preparation.record);
    preparation.finished.store(true, std::memory_order_release);
    g_main_context_wakeup(nullptr);
}
} // namespace

std::shared_ptr<BackendPreparation> startBackendPreparation(const std::string& projectRoot) {
    auto preparation = std::make_shared<BackendPreparation>();
    try {
        std::thread([preparation, projectRoot] { prepareAndTell(projectRoot, *preparation); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: prepare here; the wait then finds the signal raised.
        prepareAndTell(projectRoot, *preparation);
    }
    return preparation;
}
