#include "shell/modal_alert.h"

#include "shell/stoppable_dialog.h"
#include "shell/window_activation.h"

#include <gtk/gtk.h>

int runModalAlert(const ModalAlert& alert) {
    GtkWindow* parent = alert.parent && gtk_widget_get_visible(alert.parent) ? GTK_WINDOW(alert.parent) : nullptr;
    GtkMessageType type = alert.style == AlertStyle::warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, flags, type, GTK_BUTTONS_NONE, "%s", alert.messageText.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.informativeText.c_str());
    GtkWidget* defaultWidget = nullptr;
    for (size_t i = 0; i < alert.buttons.size(); ++i) {
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), alert.buttons[i].c_str(), static_cast<int>(i));
        if (i == alert.defaultButton)
            defaultWidget = button;
    }
    if (defaultWidget) {
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<int>(alert.defaultButton));
        // Return goes to the focused button first, so the default one takes the focus.
        gtk_widget_grab_focus(defaultWidget);
    }
    gtk_widget_show(dialog);
    presentOverOtherApplications(GTK_WINDOW(dialog));
    int response = runDialogUntilStopped(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    if (response < 0 || static_cast<size_t>(response) >= alert.buttons.size())
        return -1;
    return response;
}
