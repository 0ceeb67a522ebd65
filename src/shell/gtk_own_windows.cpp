#include "shell/gtk_own_windows.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <functional>

namespace {

OwnWindow describe(GtkWindow* window) {
    OwnWindow own;
    const char* title = gtk_window_get_title(window);
    own.title = title ? title : "";
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow))
        own.windowNumber = static_cast<uint32_t>(gdk_x11_window_get_xid(gdkWindow));
    return own;
}

// Shown toplevels only: menus and tooltips are popups, not windows of their own.
// Shown, not mapped: the window manager may focus a window before GTK has seen
// it mapped, and the snapshot taken then must still name it.
std::optional<OwnWindow> firstShownToplevel(const std::function<bool(GtkWindow*)>& wanted) {
    if (!gdk_display_get_default())
        return std::nullopt;
    GList* toplevels = gtk_window_list_toplevels();
    std::optional<OwnWindow> found;
    for (GList* it = toplevels; it && !found; it = it->next) {
        GtkWindow* window = GTK_WINDOW(it->data);
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL || !gtk_widget_get_visible(GTK_WIDGET(window)) ||
            !gtk_widget_get_realized(GTK_WIDGET(window)))
            continue;
        if (wanted(window))
            found = describe(window);
    }
    g_list_free(toplevels);
    return found;
}

} // namespace

// The document window: a normal window, not one of the shell's dialogs.
std::optional<OwnWindow> gtkOwnMainWindow() {
    return firstShownToplevel([](GtkWindow* window) {
        return gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL;
    });
}

// The window with the keyboard focus, a dialog included.
std::optional<OwnWindow> gtkOwnKeyWindow() {
    return firstShownToplevel([](GtkWindow* window) { return gtk_window_is_active(window) != FALSE; });
}
