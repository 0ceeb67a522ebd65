#!/usr/bin/python3
"""A long list written without a list model: one flat vertical GtkBox of N
labels in a GtkScrolledWindow, in a GTK 3 window.

    flat_label_list.py [N]     (N = 3000 unless given)

Prints "ready <xid>" once the window is mapped; ends when standard input
closes."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401

from list_app import item_text, run  # noqa: E402


def build(count):
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=2)
    for i in range(count):
        label = Gtk.Label(label=item_text(i), xalign=0)
        box.pack_start(label, False, False, 0)
    return box, None


if __name__ == "__main__":
    run("Flat label list", build, int(sys.argv[1]) if len(sys.argv) > 1 else 3000)
