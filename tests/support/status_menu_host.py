"""A stand-in status bar for screenshots: a small panel in the top-right
corner that shows a StatusNotifierItem's icon and opens its menu, rendered
from the item's dbusmenu by libdbusmenu-gtk3 as a real status bar would.

  status_menu_host.py BUS_NAME ICON_FILE"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("DbusmenuGtk3", "0.4")
from gi.repository import DbusmenuGtk3, GdkPixbuf, GLib, Gtk  # noqa: E402


def main():
    name, icon = sys.argv[1], sys.argv[2]
    panel = Gtk.Window(type=Gtk.WindowType.POPUP)
    panel.set_default_size(64, 26)
    screen = panel.get_screen()
    panel.move(screen.get_width() - 64, 0)
    box = Gtk.Box()
    image = Gtk.Image.new_from_pixbuf(GdkPixbuf.Pixbuf.new_from_file_at_size(icon, 18, 18))
    box.pack_end(image, False, False, 8)
    panel.add(box)
    panel.show_all()
    menu = DbusmenuGtk3.Menu.new(name, "/MenuBar")

    def pop():
        menu.show_all()
        menu.popup_at_widget(image, 9, 1, None)  # below the icon, right-aligned
        return False

    GLib.timeout_add(1500, pop)
    Gtk.main()


if __name__ == "__main__":
    main()
