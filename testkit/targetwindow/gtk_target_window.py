#!/usr/bin/python3
"""A GTK 3 target window for the context readers' tests: a text view, a line entry and a password entry.

    gtk_target_window.py --ready FILE [--focus area|line|password] [--fill TEXTFILE] [--caret N]

--fill puts the UTF-8 text of TEXTFILE into the focused field; --caret places the caret after its first N
characters (default: the end). FILE is written once the window is active with that focus, and again with
"selected" whenever the focused field's selection changes (JSON: {"active": true, "selected": "..."}).
GTK counts text offsets in characters, unlike Qt, which counts UTF-16 units.
"""
import argparse
import json
import os

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ready", required=True)
    parser.add_argument("--focus", default="area")
    parser.add_argument("--fill")
    parser.add_argument("--caret", type=int, default=-1)
    args = parser.parse_args()

    text = ""
    if args.fill:
        with open(args.fill, encoding="utf-8") as f:
            text = f.read()

    window = Gtk.Window(title="Sorvane GTK target window")
    window.set_default_size(600, 400)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    line = Gtk.Entry()
    area = Gtk.TextView()
    password = Gtk.Entry()
    password.set_visibility(False)
    scroll = Gtk.ScrolledWindow()
    scroll.add(area)
    scroll.set_vexpand(True)
    box.pack_start(line, False, False, 0)
    box.pack_start(scroll, True, True, 0)
    box.pack_start(password, False, False, 0)
    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    fields = {"line": line, "area": area, "password": password}
    focus = fields[args.focus]

    caret = len(text) if args.caret < 0 or args.caret > len(text) else args.caret
    if focus is area:
        buffer = area.get_buffer()
        buffer.set_text(text)
        buffer.place_cursor(buffer.get_iter_at_offset(caret))
    elif text:
        focus.set_text(text)

    def selected():
        if focus is area:
            buffer = area.get_buffer()
            bounds = buffer.get_selection_bounds()
            return buffer.get_text(bounds[0], bounds[1], True) if bounds else ""
        bounds = focus.get_selection_bounds()
        return focus.get_text()[bounds[0]:bounds[1]] if bounds else ""

    def report(*_):
        tmp = args.ready + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump({"active": window.is_active(), "selected": selected()}, f)
        os.replace(tmp, args.ready)

    if focus is area:
        area.get_buffer().connect("mark-set", report)
    else:
        focus.connect("notify::selection-bound", report)
        focus.connect("notify::cursor-position", report)
    window.connect("notify::is-active", report)

    window.show_all()
    focus.grab_focus()
    if focus is not area:
        focus.set_position(caret)

    def activate():
        if window.is_active():
            report()
            return False
        window.present()
        focus.grab_focus()
        return True

    GLib.timeout_add(250, activate)
    GLib.idle_add(activate)
    Gtk.main()


if __name__ == "__main__":
    main()
