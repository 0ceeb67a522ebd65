"""A WebKitGTK web view in a window, the way small GTK applications embed
the web: webkit_view.py URL. Reads "load URL" lines from standard input."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2, GdkX11  # noqa: E402,F401


def main():
    window = Gtk.Window(title="WebKit View")
    window.set_default_size(900, 700)
    window.connect("destroy", Gtk.main_quit)
    view = WebKit2.WebView()
    window.add(view)
    def titled(_view, _param):
        window.set_title(view.get_title() or "WebKit View")

    def command(channel, _condition):
        line = channel.readline()
        if not line:
            Gtk.main_quit()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "load":
            view.load_uri(words[1])
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    view.connect("notify::title", titled)
    window.show_all()
    view.load_uri(sys.argv[1])
    Gtk.main()


if __name__ == "__main__":
    main()
