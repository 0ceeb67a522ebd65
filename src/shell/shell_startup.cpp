#include "shell/shell_startup.h"

#include "shell/app_delegate.h"
#include "shell/core_services.h"
#include "shell/main_menu.h"
#include "shell/reopen.h"
#include "shell/terminate.h"

#include "util/files.h"

#include <gtk/gtk.h>

namespace {

void useBundleIconForWindows() {
    std::string icon = pathJoin(core().bundleResourceFolder(), "tockwise-capture.svg");
    gtk_window_set_default_icon_from_file(icon.c_str(), nullptr);
}

} // namespace

TockWiseAppDelegate* g_app_delegate = nullptr;

ShellStart startAppModeShell() {
    const bool hasDisplay = gtk_init_check(nullptr, nullptr);
    if (!becomePrimaryInstance())
        return ShellStart::anotherInstanceRunning;
    if (hasDisplay) {
        watchForDisplayLoss();
        useBundleIconForWindows();
        g_app_delegate = new TockWiseAppDelegate;
        installMainMenu(g_app_delegate);
        g_app_delegate->installStatusItem();
    }
    watchForSystemShutdown();
    return ShellStart::proceed;
}
