// The main window: its size rules, the saved frame, the web view and showing it.
#include "shell/app_delegate.h"
#include "shell/core_services.h"
#include "shell/script_bridge.h"
#include "shell/web_dialogs.h"
#include "shell/web_view_policy.h"
#include "shell/window_activation.h"
#include "shell/window_frame.h"

#include "util/files.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kWindowTitle = "Tockwise Capture";
// Moves and resizes come in bursts; the frame is written once they settle.
constexpr guint kFrameSaveDelayMs = 400;

struct FrameAutosave {
    std::string path;
    guint pendingSave = 0;
};

FrameAutosave& frameAutosave() {
    static FrameAutosave autosave;
    return autosave;
}

std::optional<GdkRectangle> mainScreenVisibleFrame() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return area;
}

void saveFrameNow(GtkWindow* window) {
    FrameAutosave& autosave = frameAutosave();
    if (autosave.pendingSave) {
        g_source_remove(autosave.pendingSave);
        autosave.pendingSave = 0;
    }
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (autosave.path.empty() || !gdkWindow || !gtk_widget_get_visible(GTK_WIDGET(window)))
        return;
    if (gdk_window_get_state(gdkWindow) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN))
        return;
    WindowFrame frame;
    gtk_window_get_position(window, &frame.x, &frame.y);
    gtk_window_get_size(window, &frame.width, &frame.height);
    writeWindowFrame(autosave.path, frame);
}

gboolean onFrameSaveDue(gpointer window) {
    frameAutosave().pendingSave = 0;
    saveFrameNow(GTK_WINDOW(window));
    return G_SOURCE_REMOVE;
}

gboolean onConfigure(GtkWidget* window, GdkEvent*, gpointer) {
    FrameAutosave& autosave = frameAutosave();
    if (!autosave.path.empty() && !autosave.pendingSave)
        autosave.pendingSave = g_timeout_add(kFrameSaveDelayMs, onFrameSaveDue, window);
    return FALSE;
}

// Ordered out by the close flow: the frame is kept as it was last seen.
void onHide(GtkWidget* window, gpointer) { saveFrameNow(GTK_WINDOW(window)); }

void setMinimumContentSize(GtkWindow* window, int width, int height) {
    GdkGeometry hints{};
    hints.min_width = width;
    hints.min_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// The minimum is for the frame with its title bar; the hints only know the
// content, so the decoration is taken off once the window manager has framed it.
gboolean onMapped(GtkWidget* widget, GdkEvent*, gpointer) {
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (!gdkWindow)
        return FALSE;
    GdkRectangle extents;
    gdk_window_get_frame_extents(gdkWindow, &extents);
    int width = gdk_window_get_width(gdkWindow);
    int height = gdk_window_get_height(gdkWindow);
    int decorationWidth = extents.width - width;
    int decorationHeight = extents.height - height;
    if (decorationWidth < 0 || decorationHeight < 0 || decorationWidth >= kMinimumFrameWidth ||
        decorationHeight >= kMinimumFrameHeight)
        return FALSE;
    setMinimumContentSize(GTK_WINDOW(widget), kMinimumFrameWidth - decorationWidth,
                          kMinimumFrameHeight - decorationHeight);
    return FALSE;
}

// Where the user left the window, when that is still on screen; otherwise the
// first size, centred.
void placeWindow(GtkWindow* window) {
    auto visible = mainScreenVisibleFrame();
    ContentSize size = contentSizeForVisibleFrame(visible ? visible->width : 0, visible ? visible->height : 0);
    frameAutosave().path = windowFrameStatePath(kFrameAutosaveName);
    auto saved = readWindowFrame(frameAutosave().path);
    if (saved && visible &&
        frameTouchesVisibleArea(*saved, visible->x, visible->y, visible->width, visible->height)) {
        gtk_window_set_default_size(window, saved->width, saved->height);
        gtk_window_move(window, saved->x, saved->y);
        return;
    }
    gtk_window_set_default_size(window, size.width, size.height);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

WebKitWebContext* persistentWebContext() {
    std::string support = core().supportFolder();
    if (support.empty())
        return WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
    std::string data = pathJoin(support, "TockWise/Capture/WebKit");
    std::string cache = pathJoin(g_get_user_cache_dir(), "TockWise/Capture/WebKit");
    g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // Cookies would otherwise live only as long as the process.
    std::string cookies = pathJoin(data, "cookies.sqlite");
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return webkit_web_context_new_with_website_data_manager(manager);
}

gboolean onDeleteEvent(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* delegate = static_cast<TockWiseAppDelegate*>(data);
    // Closing only orders the window out; it lives as long as the process.
    if (delegate->windowShouldClose())
        gtk_widget_hide(window);
    return TRUE;
}

} // namespace

void TockWiseAppDelegate::createWindowIfNeeded() {
    if (window)
        return;
    GtkWidget* newWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtkWindow = GTK_WINDOW(newWindow);
    gtk_window_set_title(gtkWindow, kWindowTitle);
    setMinimumContentSize(gtkWindow, kMinimumFrameWidth, kMinimumFrameHeight);
    placeWindow(gtkWindow);
    g_signal_connect(newWindow, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(newWindow, "configure-event", G_CALLBACK(onConfigure), nullptr);
    g_signal_connect(newWindow, "hide", G_CALLBACK(onHide), nullptr);
    g_signal_connect(newWindow, "map-event", G_CALLBACK(onMapped), nullptr);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(newWindow), content);
    if (mainMenuBar)
        gtk_box_pack_start(GTK_BOX(content), mainMenuBar, FALSE, FALSE, 0);
    if (menuAccelerators)
        gtk_window_add_accel_group(gtkWindow, menuAccelerators);

    g_autoptr(WebKitWebContext) context = persistentWebContext();
    g_autoptr(WebKitUserContentManager) scripts = webkit_user_content_manager_new();
    registerScriptBridge(scripts, this);
    // The page is a dashboard: GPU compositing buys it nothing and costs the
    // web process about 60 MiB once a compositor is around.
    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              scripts, "settings", settings, nullptr));
    attachWebViewPolicy(WEBKIT_WEB_VIEW(view), this);
    attachWebDialogs(WEBKIT_WEB_VIEW(view), this);
    gtk_box_pack_start(GTK_BOX(content), view, TRUE, TRUE, 0);
    gtk_widget_show_all(content);

    window = newWindow;
    webView = WEBKIT_WEB_VIEW(view);
}

void TockWiseAppDelegate::showAppWindow(void*) {
    // The window never exists before the backend's address is known.
    if (appURL_.empty())
        return;
    createWindowIfNeeded();
    if (!webkit_web_view_get_uri(webView)) {
        g_autoptr(GUri) uri = g_uri_parse(appURL_.c_str(), G_URI_FLAGS_NONE, nullptr);
        if (uri)
            webkit_web_view_load_uri(webView, appURL_.c_str());
    }
    gtk_widget_show(window);
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (gdkWindow && (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED))
        gtk_window_deiconify(GTK_WINDOW(window));
    presentOverOtherApplications(GTK_WINDOW(window));
}
