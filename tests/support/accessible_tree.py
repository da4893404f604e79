#!/usr/bin/python3
"""Prints one application's accessible tree, as an assistive tool reads it over AT-SPI, as JSON.

Usage: accessible_tree.py APPLICATION_NAME
Each node: {"role", "name", "text", "states", "children"}; "null" while the application is not
registered yet. Nodes that vanish while they are read are left out.
"""
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

WANTED_STATES = {
    Atspi.StateType.FOCUSED: 'focused',
    Atspi.StateType.ENABLED: 'enabled',
    Atspi.StateType.SELECTED: 'selected',
    Atspi.StateType.CHECKED: 'checked',
    Atspi.StateType.SHOWING: 'showing',
}


def text_of(node):
    if 'Text' not in node.get_interfaces():
        return ''
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def read(node, depth):
    states = node.get_state_set()
    children = []
    if depth < 60:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is None:
                continue
            try:
                children.append(read(child, depth + 1))
            except GLib.Error:
                pass
    return {
        'role': node.get_role_name(),
        'name': node.get_name() or '',
        'text': text_of(node),
        'states': [label for state, label in WANTED_STATES.items() if states.contains(state)],
        'children': children,
    }


def main():
    wanted = sys.argv[1]
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_name() == wanted:
                print(json.dumps(read(app, 0)))
                return
        except GLib.Error:
            pass
    print('null')


main()
