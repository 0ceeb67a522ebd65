"""What the long-list programs share: the window, the "ready <xid>" line
the benches wait for, and an end when standard input closes."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402


def item_text(i):
    # Words of a real list's rows, each row different, so an excerpt shows
    # which part of the list it read.
    return f"Invoice {i + 1:05d}  Northwind order, due in {i % 30 + 1} days"


def run(title, build, count):
    window = Gtk.Window(title=f"{title} ({count})")
    window.set_default_size(640, 480)
    window.connect("destroy", Gtk.main_quit)
    scrolled = Gtk.ScrolledWindow()
    scrolled.set_policy(Gtk.PolicyType.NEVER, Gtk.PolicyType.AUTOMATIC)
    content, focus = build(count)
    scrolled.add(content)
    window.add(scrolled)

    def mapped(widget, _event):
        gdk_window = widget.get_window()
        xid = gdk_window.get_xid() if isinstance(gdk_window, GdkX11.X11Window) else 0
        print(f"ready {xid}", flush=True)
        return False

    def stdin_closed(_channel, _condition):
        Gtk.main_quit()
        return False

    window.connect("map-event", mapped)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IO_HUP | GLib.IO_ERR, stdin_closed)
    window.show_all()
    if focus is not None:
        focus.grab_focus()
    Gtk.main()
