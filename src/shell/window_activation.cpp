#include "shell/window_activation.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

void presentOverOtherApplications(GtkWindow* window) {
    gtk_widget_realize(GTK_WIDGET(window));
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) {
        gtk_window_present_with_time(window, gdk_x11_get_server_time(gdkWindow));
        return;
    }
    gtk_window_present(window);
}
