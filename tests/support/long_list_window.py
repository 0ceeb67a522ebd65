"""A long list in a GTK 3 window, in one of the two ways GTK applications
write one: long_list_window.py flat|rows COUNT [SHOWN].

Entry SHOWN (0 unless given) is scrolled into view.

  flat: one vertical GtkBox of COUNT labels in a scrolled window (no list
        model); the scrolled window holds the keyboard focus.
  rows: a GtkListBox of COUNT rows, each a label; row SHOWN is selected and
        holds the focus.

Prints "ready <xid>" once the window is mapped; ends when standard input
closes or on SIGTERM."""

import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402


def row_text(i):
    return f"Entry {i + 1:05d} of the long list"


def build(shape, count):
    if shape == "flat":
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        for i in range(count):
            box.pack_start(Gtk.Label(label=row_text(i), xalign=0), False, False, 0)
        return box, None, box.get_children()
    rows = Gtk.ListBox()
    for i in range(count):
        rows.add(Gtk.Label(label=row_text(i), xalign=0))
    return rows, rows, rows.get_children()


def main():
    shape, count = sys.argv[1], int(sys.argv[2])
    shown = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    window = Gtk.Window(title=f"Long list ({shape}, {count})")
    window.set_default_size(640, 480)
    window.connect("destroy", Gtk.main_quit)
    scrolled = Gtk.ScrolledWindow()
    scrolled.set_policy(Gtk.PolicyType.NEVER, Gtk.PolicyType.AUTOMATIC)
    content, rows, entries = build(shape, count)
    scrolled.add(content)
    window.add(scrolled)

    def show_entry():
        # Entries have their places only once the window is laid out.
        if rows is not None:
            rows.select_row(entries[shown])
            entries[shown].grab_focus()
        place = entries[shown].get_allocation()
        scrolled.get_vadjustment().clamp_page(place.y, place.y + place.height)

    def mapped(widget, _event):
        show_entry()
        gdk_window = widget.get_window()
        xid = gdk_window.get_xid() if isinstance(gdk_window, GdkX11.X11Window) else 0
        print(f"ready {xid}", flush=True)
        return False

    def stdin_closed(_channel, _condition):
        Gtk.main_quit()
        return False

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    window.connect("map-event", mapped)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IO_HUP | GLib.IO_ERR, stdin_closed)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
