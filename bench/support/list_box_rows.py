#!/usr/bin/python3
"""A GtkListBox of N rows, each a GtkLabel, in a GtkScrolledWindow, in a
GTK 3 window; the first row holds the keyboard focus, as after a click.

    list_box_rows.py [N]       (N = 3000 unless given)

Prints "ready <xid>" once the window is mapped; ends when standard input
closes."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401

from list_app import item_text, run  # noqa: E402


def build(count):
    listbox = Gtk.ListBox()
    listbox.set_selection_mode(Gtk.SelectionMode.SINGLE)
    for i in range(count):
        listbox.add(Gtk.Label(label=item_text(i), xalign=0))
    first = listbox.get_row_at_index(0)
    listbox.select_row(first)
    return listbox, first


if __name__ == "__main__":
    run("List box rows", build, int(sys.argv[1]) if len(sys.argv) > 1 else 3000)
