#include "backend/missing_backend_alert.h"

#include <cstdio>

namespace {
bool (*g_present_missing_backend_alert)() = nullptr;
} // namespace

void setMissingBackendAlertPresenter(bool (*present)()) { g_present_missing_backend_alert = present; }

void showMissingBackendAlert() {
    if (g_present_missing_backend_alert && g_present_missing_backend_alert())
        return;
    std::fprintf(stderr, "%s: %s\n", kMissingBackendTitle, kMissingBackendMessage);
}
