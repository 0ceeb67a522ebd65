// A modal dialog's own loop serves the window but not the shell's stop
// flag: a stop signal that arrives while a dialog waits for an answer must
// still end the shell at once.
#pragma once

#include <gtk/gtk.h>

// gtk_dialog_run that answers GTK_RESPONSE_DELETE_EVENT as soon as a stop
// was requested.
int runDialogUntilStopped(GtkDialog* dialog);
