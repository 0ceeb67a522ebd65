/* Exports the window facts Tockwise Capture records, on the user's own
 * session bus: the focused window, the stacking list of the current
 * workspace, and signals when the focus or the focused window's title
 * changes. Nothing else: no window contents, no input. */
/* The part both of GNOME's extension formats share: each format's
 * extension.js.in brings in Gio, GLib, Meta and Shell, puts this in its
 * place and enables it. */

const BUS_NAME = 'com.tockwise.Capture.WindowList';
const OBJECT_PATH = '/com/tockwise/Capture/WindowList';
const INTERFACE = `
<node>
  <interface name="com.tockwise.Capture.WindowList">
    <method name="FocusedWindow">
      <arg type="a{sv}" direction="out" name="window"/>
    </method>
    <method name="Windows">
      <arg type="aa{sv}" direction="out" name="windows"/>
    </method>
    <signal name="FocusChanged">
      <arg type="t" name="id"/>
    </signal>
    <signal name="TitleChanged">
      <arg type="t" name="id"/>
      <arg type="s" name="title"/>
    </signal>
  </interface>
</node>`;

// Layer-like kinds; menus, tooltips and the desktop are not windows here.
function kindOf(window) {
    switch (window.get_window_type()) {
    case Meta.WindowType.NORMAL:
        return 'normal';
    case Meta.WindowType.UTILITY:
        return 'utility';
    case Meta.WindowType.TOOLBAR:
        return 'toolbar';
    case Meta.WindowType.SPLASHSCREEN:
        return 'splash';
    case Meta.WindowType.DIALOG:
    case Meta.WindowType.MODAL_DIALOG:
        return 'dialog';
    case Meta.WindowType.DOCK:
        return 'dock';
    case Meta.WindowType.NOTIFICATION:
        return 'notification';
    default:
        return null;
    }
}

function describe(window) {
    const app = Shell.WindowTracker.get_default().get_window_app(window);
    // A window without a desktop entry gets an app of its own, with no entry.
    const entry = app && app.get_app_info() ? app.get_id() : '';
    const appId = window.get_gtk_application_id() || window.get_sandboxed_app_id() || window.get_wm_class() || '';
    const frame = window.get_frame_rect();
    return {
        id: new GLib.Variant('t', window.get_id()),
        title: new GLib.Variant('s', window.get_title() || ''),
        app_id: new GLib.Variant('s', appId),
        desktop_entry: new GLib.Variant('s', entry || ''),
        app_name: new GLib.Variant('s', entry ? app.get_name() || '' : ''),
        pid: new GLib.Variant('i', window.get_pid()),
        x: new GLib.Variant('i', frame.x),
        y: new GLib.Variant('i', frame.y),
        width: new GLib.Variant('i', frame.width),
        height: new GLib.Variant('i', frame.height),
        kind: new GLib.Variant('s', kindOf(window) || 'normal'),
        focused: new GLib.Variant('b', window.has_focus()),
        skip_taskbar: new GLib.Variant('b', window.is_skip_taskbar()),
    };
}

function listed(window) {
    return !window.minimized && !window.is_override_redirect() && kindOf(window) !== null;
}

class WindowList {
    constructor() {
        this._impl = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._focusWindow = null;
        this._titleId = 0;
    }

    FocusedWindow() {
        const window = global.display.get_focus_window();
        return window && listed(window) ? describe(window) : {};
    }

    // Front to back, as a window list reads.
    Windows() {
        const workspace = global.workspace_manager.get_active_workspace();
        const windows = global.display.sort_windows_by_stacking(workspace.list_windows());
        return windows.filter(listed).reverse().map(describe);
    }

    start() {
        this._impl.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
        this._focusId = global.display.connect('notify::focus-window', () => this._focusChanged());
        this._focusChanged();
    }

    stop() {
        global.display.disconnect(this._focusId);
        this._watchTitle(null);
        Gio.bus_unown_name(this._nameId);
        this._impl.unexport();
    }

    _focusChanged() {
        const window = global.display.get_focus_window();
        this._watchTitle(window);
        this._impl.emit_signal('FocusChanged', new GLib.Variant('(t)', [window ? window.get_id() : 0]));
    }

    _watchTitle(window) {
        if (this._focusWindow && this._titleId) {
            // The window may be gone already; its handlers went with it.
            try {
                this._focusWindow.disconnect(this._titleId);
            } catch (e) {
            }
        }
        this._focusWindow = window;
        this._titleId = window ? window.connect('notify::title', () => {
            this._impl.emit_signal('TitleChanged',
                new GLib.Variant('(ts)', [window.get_id(), window.get_title() || '']));
        }) : 0;
    }
}
