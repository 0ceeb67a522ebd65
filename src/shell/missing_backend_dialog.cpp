#include "shell/missing_backend_dialog.h"

#include "backend/missing_backend_alert.h"
#include "shell/stoppable_dialog.h"

#include <gtk/gtk.h>

bool showMissingBackendDialog() {
    if (!gtk_init_check(nullptr, nullptr))
        return false;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                               kMissingBackendTitle);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kMissingBackendMessage);
    gtk_window_set_title(GTK_WINDOW(dialog), kMissingBackendTitle);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    runDialogUntilStopped(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return true;
}
