#!/usr/bin/python3
"""Drives one application's widgets over the accessibility bus (AT-SPI), as assistive tools do, for tests.

    atspi_driver.py PID names                     every visible object: "role<TAB>name", one a line
    atspi_driver.py PID click NAME [ROLE]         click (xdotool) the middle of the first visible object named NAME
                                                  (NAME may be empty) with the role name ROLE ("text", "push button")
    atspi_driver.py PID select-item NAME          select the list item named NAME (a click on it)
    atspi_driver.py PID press NAME [INDEX]        do the default action of the INDEX-th (from 0) button named NAME
    atspi_driver.py PID show-text TEXT            succeed when a visible object's name or text is TEXT
    atspi_driver.py PID count-text TEXT           print how many visible objects have the name or text TEXT

The application is the one whose process id is PID. Exits 0 on success; 1, with the reason on stderr, when the
application or the object is not there (yet) or the action fails; 2 on a usage error. Needs Debian's interpreter
(python3-gi) and the session bus of the desktop in DBUS_SESSION_BUS_ADDRESS.
"""
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

BUTTONS = {Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON}


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, depth=0):
    """Every object below `node`, depth first, in the order the toolkit lists them; one that goes away while it is
    read (a closing sheet) is left out with what is below it."""
    if node is None or depth > 60:
        return
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    yield node
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        yield from walk(child, depth + 1)


def showing(node):
    try:
        states = node.get_state_set()
        return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)
    except GLib.Error:
        return False


def visible(app):
    return [node for node in walk(app) if node is not app and showing(node)]


def name_of(node):
    try:
        return node.get_name() or ""
    except GLib.Error:
        return ""


def text_of(node):
    texts = [name_of(node)]
    try:
        if "Text" in node.get_interfaces():
            texts.append(node.get_text(0, node.get_character_count()))
    except GLib.Error:
        pass
    return texts


def names(app):
    for node in visible(app):
        print("%s\t%s" % (node.get_role_name(), name_of(node).replace("\n", " ")))


def click(app, name, role=None):
    """Clicks the middle of the object, as a user does."""
    for node in visible(app):
        if name_of(node) == name and (role is None or node.get_role_name() == role):
            if "Component" not in node.get_interfaces():
                return "%r has no position" % name
            box = node.get_extents(Atspi.CoordType.SCREEN)
            if box.width <= 0 or box.height <= 0:
                return "%r has no size" % name
            x, y = box.x + box.width // 2, box.y + box.height // 2
            done = subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=False)
            return None if done.returncode == 0 else "xdotool could not click %r" % name
    return "no visible %s %r" % (role or "object", name)


def select_item(app, name):
    """Qt's lists offer no selection interface: a click selects the item."""
    return click(app, name, "list item")


def press(app, name, index):
    found = [n for n in visible(app) if n.get_role() in BUTTONS and name_of(n) == name]
    if len(found) <= index:
        return "%d buttons %r, none at %d" % (len(found), name, index)
    button = found[index]
    if "Action" not in button.get_interfaces() or button.get_n_actions() == 0:
        return "button %r has no action" % name
    if not button.do_action(0):
        return "pressing %r failed" % name
    return None


def show_text(app, wanted):
    for node in visible(app):
        if wanted in text_of(node):
            return None
    return "no visible object shows %r" % wanted


def count_text(app, wanted):
    print(sum(1 for node in visible(app) if wanted in text_of(node)))


def main(argv):
    if len(argv) < 3 or (argv[2] != "names" and len(argv) < 4):
        print(__doc__, file=sys.stderr)
        return 2
    pid, command = int(argv[1]), argv[2]
    app = application(pid)
    if app is None:
        print("no application with pid %d on the accessibility bus" % pid, file=sys.stderr)
        return 1
    if command == "names":
        error = names(app)
    elif command == "click":
        error = click(app, argv[3], argv[4] if len(argv) > 4 else None)
    elif command == "select-item":
        error = select_item(app, argv[3])
    elif command == "press":
        error = press(app, argv[3], int(argv[4]) if len(argv) > 4 else 0)
    elif command == "show-text":
        error = show_text(app, argv[3])
    elif command == "count-text":
        error = count_text(app, argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    if error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
