#include "shell/web_dialogs.h"

#include "shell/app_delegate.h"
#include "shell/modal_alert.h"
#include "shell/stoppable_dialog.h"
#include "shell/window_activation.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

namespace {

ModalAlert pageAlert(WebKitScriptDialog* dialog, TockWiseAppDelegate* delegate,
                     std::vector<std::string> buttons) {
    const char* message = webkit_script_dialog_get_message(dialog);
    ModalAlert alert;
    alert.messageText = kPageAlertTitle;
    alert.informativeText = message ? message : "";
    alert.buttons = std::move(buttons);
    alert.parent = delegate->window;
    return alert;
}

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* delegate = static_cast<TockWiseAppDelegate*>(data);
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        runModalAlert(pageAlert(dialog, delegate, {"OK"}));
        return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
        bool confirmed = runModalAlert(pageAlert(dialog, delegate, {"OK", "Cancel"})) == 0;
        webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

void selectChosenFiles(WebKitFileChooserRequest* request, GtkFileChooser* chooser) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    std::vector<const char*> files;
    for (GSList* it = names; it; it = it->next)
        files.push_back(static_cast<const char*>(it->data));
    files.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, files.data());
    g_slist_free_full(names, g_free);
}

gboolean onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
    auto* delegate = static_cast<TockWiseAppDelegate*>(data);
    GtkWindow* parent = delegate->window ? GTK_WINDOW(delegate->window) : nullptr;
    GtkWidget* chooser = gtk_file_chooser_dialog_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                     GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                         webkit_file_chooser_request_get_select_multiple(request));
    gtk_widget_show(chooser);
    presentOverOtherApplications(GTK_WINDOW(chooser));
    if (runDialogUntilStopped(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT)
        selectChosenFiles(request, GTK_FILE_CHOOSER(chooser));
    else
        webkit_file_chooser_request_cancel(request);
    gtk_widget_destroy(chooser);
    return TRUE;
}

} // namespace

void attachWebDialogs(WebKitWebView* webView, TockWiseAppDelegate* delegate) {
    g_signal_connect(webView, "script-dialog", G_CALLBACK(onScriptDialog), delegate);
    g_signal_connect(webView, "run-file-chooser", G_CALLBACK(onRunFileChooser), delegate);
}
