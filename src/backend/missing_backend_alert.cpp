#include "backend/missing_backend_alert.h"

#include "app/user_interface.h"

#include <cstdio>

void showMissingBackendAlert() {
    const UserInterface* ui = loadedUserInterface();
    if (ui && ui->showMissingBackendAlert())
        return;
    std::fprintf(stderr, "%s: %s\n", kMissingBackendTitle, kMissingBackendMessage);
}
