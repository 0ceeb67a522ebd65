#include "shell/close_flow.h"

#include "shell/app_delegate.h"
#include "shell/modal_alert.h"

#include "shell/core_services.h"

#include <gtk/gtk.h>

namespace {

bool quitPending() { return core().quitPending(); }

// Set while the confirmation runs: its modal loop still serves the status
// menu's bus calls, and a second route must not stack a second question.
bool g_confirmation_open = false;

} // namespace

bool confirmCloseApp() {
    ModalAlert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = kCloseAlertMessage;
    alert.informativeText = kCloseAlertInformative;
    alert.buttons = {kCloseAlertCloseButton, kCloseAlertKeepButton};
    alert.defaultButton = 1;
    alert.parent = g_app_delegate ? g_app_delegate->window : nullptr;
    g_confirmation_open = true;
    bool close = runModalAlert(alert) == 0;
    g_confirmation_open = false;
    return close;
}

void TockWiseAppDelegate::askAndClose() {
    if (quitPending() || g_confirmation_open)
        return;
    if (confirmCloseApp())
        closeNowWithoutAsking();
}

void TockWiseAppDelegate::closeNowWithoutAsking() {
    // Closing happens at most once.
    if (quitPending())
        return;
    if (window)
        gtk_widget_hide(window);
    statusItem.reset();
    core().requestBackendQuit();
}

void TockWiseAppDelegate::closeAppFromMenu(void*) { askAndClose(); }

// Asks the same question as "Close App"; the process ends through the
// backend's supervision once the backend has quit.
void TockWiseAppDelegate::quitFromMenu(void*) { askAndClose(); }

bool TockWiseAppDelegate::windowShouldClose() {
    if (quitPending())
        return true;
    askAndClose();
    return false;
}
