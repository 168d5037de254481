#!/usr/bin/python3
"""Reads another application's widgets through the accessibility bus (AT-SPI), for the end-to-end settings tests.

  accessible_tree.py PID names           every showing accessible of the application: "role<TAB>name", one a line
  accessible_tree.py PID center NAME [ROLE]  the screen centre "x y" of the first showing accessible named NAME (with
                                             that role name, e.g. "list item")

Exit status 1 when the application or the accessible is not found (yet); the caller retries.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except gi.repository.GLib.Error:
        return False


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)


def main():
    pid, command = int(sys.argv[1]), sys.argv[2]
    app = application(pid)
    if app is None:
        return 1
    nodes = [n for n in walk(app) if n is not app and showing(n)]
    if command == "names":
        for node in nodes:
            print(f"{node.get_role_name()}\t{(node.get_name() or '').replace(chr(10), ' ')}")
        return 0
    if command == "center":
        for node in nodes:
            if node.get_name() == sys.argv[3] and (len(sys.argv) < 5 or node.get_role_name() == sys.argv[4]):
                box = node.get_extents(Atspi.CoordType.SCREEN)
                print(box.x + box.width // 2, box.y + box.height // 2)
                return 0
        return 1
    return 2


if __name__ == "__main__":
    sys.exit(main())
