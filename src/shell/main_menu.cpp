#include "shell/main_menu.h"

#include "shell/app_delegate.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace {

using MenuAction = void (*)(TockWiseAppDelegate*);

struct MenuEntry {
    const char* title; // nullptr: a separator
    guint key;
    GdkModifierType modifiers;
    MenuAction action;
};

void editingCommand(TockWiseAppDelegate* delegate, const char* command) {
    if (delegate->webView)
        webkit_web_view_execute_editing_command(delegate->webView, command);
}

void quit(TockWiseAppDelegate* delegate) { delegate->quitFromMenu(nullptr); }
void undo(TockWiseAppDelegate* delegate) { editingCommand(delegate, WEBKIT_EDITING_COMMAND_UNDO); }
void redo(TockWiseAppDelegate* delegate) { editingCommand(delegate, WEBKIT_EDITING_COMMAND_REDO); }
void cut(TockWiseAppDelegate* delegate) { editingCommand(delegate, WEBKIT_EDITING_COMMAND_CUT); }
void copy(TockWiseAppDelegate* delegate) { editingCommand(delegate, WEBKIT_EDITING_COMMAND_COPY); }
void paste(TockWiseAppDelegate* delegate) { editingCommand(delegate, WEBKIT_EDITING_COMMAND_PASTE); }
void selectAll(TockWiseAppDelegate* delegate) { editingCommand(delegate, WEBKIT_EDITING_COMMAND_SELECT_ALL); }

void minimize(TockWiseAppDelegate* delegate) {
    if (delegate->window)
        gtk_window_iconify(GTK_WINDOW(delegate->window));
}

// The same request as the title bar's close button, so it asks first.
void closeWindow(TockWiseAppDelegate* delegate) {
    if (delegate->window)
        gtk_window_close(GTK_WINDOW(delegate->window));
}

void reload(TockWiseAppDelegate* delegate) {
    if (delegate->webView)
        webkit_web_view_reload(delegate->webView);
}

constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kShiftCtrl = static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK);

const MenuEntry kApplicationMenu[] = {{"Quit Tockwise Capture", GDK_KEY_q, kCtrl, quit}};
const MenuEntry kEditMenu[] = {
    {"Undo", GDK_KEY_z, kCtrl, undo},        {"Redo", GDK_KEY_z, kShiftCtrl, redo},
    {nullptr, 0, kCtrl, nullptr},            {"Cut", GDK_KEY_x, kCtrl, cut},
    {"Copy", GDK_KEY_c, kCtrl, copy},        {"Paste", GDK_KEY_v, kCtrl, paste},
    {"Select All", GDK_KEY_a, kCtrl, selectAll},
};
const MenuEntry kWindowMenu[] = {
    {"Minimize", GDK_KEY_m, kCtrl, minimize},
    {"Close Window", GDK_KEY_w, kCtrl, closeWindow},
    {"Reload", GDK_KEY_r, kCtrl, reload},
};

struct PendingAction {
    MenuAction action;
    TockWiseAppDelegate* delegate;
};

gboolean runPendingAction(gpointer data) {
    std::unique_ptr<PendingAction> pending(static_cast<PendingAction*>(data));
    pending->action(pending->delegate);
    return G_SOURCE_REMOVE;
}

// An item chosen through accessibility (a screen reader) is activated from
// inside GTK's own menu handling; on Wayland a dialog that the action shows
// from there never appears. So the action runs once GTK is done with the menu.
void onItemActivated(GtkMenuItem* item, gpointer data) {
    auto action = reinterpret_cast<MenuAction>(g_object_get_data(G_OBJECT(item), "tockwise-action"));
    if (action)
        g_idle_add(runPendingAction, new PendingAction{action, static_cast<TockWiseAppDelegate*>(data)});
}

template <size_t N>
void addSubmenu(GtkWidget* bar, GtkAccelGroup* accelerators, TockWiseAppDelegate* target, const char* title,
                const MenuEntry (&entries)[N]) {
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    for (const MenuEntry& entry : entries) {
        if (!entry.title) {
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* item = gtk_menu_item_new_with_label(entry.title);
        g_object_set_data(G_OBJECT(item), "tockwise-action", reinterpret_cast<gpointer>(entry.action));
        g_signal_connect(item, "activate", G_CALLBACK(onItemActivated), target);
        gtk_widget_add_accelerator(item, "activate", accelerators, entry.key, entry.modifiers, GTK_ACCEL_VISIBLE);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    GtkWidget* top = gtk_menu_item_new_with_label(title);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
}

} // namespace

void installMainMenu(TockWiseAppDelegate* target) {
    GtkWidget* bar = gtk_menu_bar_new();
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    addSubmenu(bar, accelerators, target, "Tockwise Capture", kApplicationMenu);
    addSubmenu(bar, accelerators, target, "Edit", kEditMenu);
    addSubmenu(bar, accelerators, target, "Window", kWindowMenu);
    // Kept by the delegate until the window takes it.
    target->mainMenuBar = GTK_WIDGET(g_object_ref_sink(bar));
    target->menuAccelerators = accelerators;
}
