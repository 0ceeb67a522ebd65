"""Finds and answers the dialogs of one process through AT-SPI.

  atspi_dialogs.py find PID TEXT            the showing dialogs whose labels hold TEXT
  atspi_dialogs.py press PID TEXT BUTTON    presses BUTTON in that dialog
  atspi_dialogs.py menu PID ITEM            chooses the menu item ITEM of the process's windows,
                                            as a screen reader does

Prints JSON. Run it with the desktop session's environment (its session bus
leads to the accessibility bus)."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

DIALOG_ROLES = {Atspi.Role.DIALOG, Atspi.Role.ALERT, Atspi.Role.FILE_CHOOSER}


def children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    result = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            child = None
        if child is not None:
            result.append(child)
    return result


def walk(node, depth=0):
    yield node
    if depth < 12:
        for child in children(node):
            yield from walk(child, depth + 1)


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except Exception:
        return False


def describe(dialog):
    labels, buttons, focused = [], [], None
    for node in walk(dialog):
        role = node.get_role()
        name = node.get_name() or ""
        if role == Atspi.Role.LABEL and name:
            labels.append(name)
        elif role == Atspi.Role.PUSH_BUTTON and showing(node):
            buttons.append(name)
            if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                focused = name
    return {"role": dialog.get_role_name(), "labels": labels, "buttons": buttons, "focused": focused}


def applications_of(pid):
    for app in children(Atspi.get_desktop(0)):
        try:
            if app.get_process_id() == pid:
                yield app
        except Exception:
            continue


def dialogs(pid, text):
    found = []
    for app in applications_of(pid):
        for window in children(app):
            if window.get_role() in DIALOG_ROLES and showing(window):
                info = describe(window)
                if not text or any(text in label for label in info["labels"]):
                    found.append((window, info))
    return found


def click(node):
    action = node.get_action_iface()
    for i in range(action.get_n_actions()):
        if action.get_action_name(i) == "click":
            return action.do_action(i)
    return action.do_action(0)


def press(dialog, button):
    for node in walk(dialog):
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == button:
            return click(node)
    return False


def choose_menu_item(pid, item):
    for app in applications_of(pid):
        for node in walk(app):
            if node.get_role() == Atspi.Role.MENU_ITEM and node.get_name() == item:
                return click(node)
    return False


def main(argv):
    command, pid, text = argv[1], int(argv[2]), argv[3]
    if command == "menu":
        print(json.dumps({"chosen": bool(choose_menu_item(pid, text))}))
        return 0
    found = dialogs(pid, text)
    if command == "find":
        print(json.dumps([info for _, info in found]))
        return 0
    if command == "press":
        pressed = bool(found) and press(found[0][0], argv[4])
        print(json.dumps({"pressed": bool(pressed)}))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
