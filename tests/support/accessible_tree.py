#!/usr/bin/python3
"""Prints one application's accessible tree, as an assistive tool reads it over AT-SPI, as JSON.

Usage: accessible_tree.py APPLICATION_NAME
Each node: {"role", "name", "text", "states", "box", "text_box", "children"}; "null" while the
application is not registered yet. "box" is where the node is on the screen, [x, y, width, height],
and "text_box" where all of its text is laid out; either is null when the node does not say. A list
item also has "lines": each line of its text with where that line is laid out, {"text", "box"}. Nodes that vanish while they are read are left out.

It asks each object over D-Bus itself instead of going through libatspi: libatspi sends every
application it meets org.a11y.atspi.Cache.GetItems, and WebKitGTK 2.50's web process crashes in
GetItems when its accessible tree changes meanwhile (a null cache entry, seen as a segfault at
address 8). A screen reader asks once; a test that reads the tree over and over would hit it.
"""
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, Gio, GLib  # noqa: E402  (Atspi only for its role and state names)

ACCESSIBLE = 'org.a11y.atspi.Accessible'
COMPONENT = 'org.a11y.atspi.Component'
SCREEN = 0  # AT-SPI's coordinate type: the screen's
LINE_GRANULARITY = 3
TEXT = 'org.a11y.atspi.Text'
TIMEOUT_MS = 5000
WANTED_STATES = {
    Atspi.StateType.FOCUSED: 'focused',
    Atspi.StateType.ENABLED: 'enabled',
    Atspi.StateType.SELECTED: 'selected',
    Atspi.StateType.CHECKED: 'checked',
    Atspi.StateType.SHOWING: 'showing',
}


def accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress', None,
                              GLib.VariantType('(s)'), Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(reply.unpack()[0], flags, None, None)


class Reader:
    def __init__(self, bus):
        self.bus = bus

    def call(self, node, interface, method, arguments=None, reply_type=None):
        reply = self.bus.call_sync(node[0], node[1], interface, method, arguments,
                                   GLib.VariantType(reply_type) if reply_type else None,
                                   Gio.DBusCallFlags.NO_AUTO_START, TIMEOUT_MS, None)
        return reply.unpack()

    def property(self, node, interface, name):
        return self.call(node, 'org.freedesktop.DBus.Properties', 'Get',
                         GLib.Variant('(ss)', (interface, name)), '(v)')[0]

    def children(self, node):
        # By index, not GetChildren: GTK's socket for the web view lists no children but gives
        # the web process's document at index 0.
        count = self.property(node, ACCESSIBLE, 'ChildCount')
        return [tuple(self.call(node, ACCESSIBLE, 'GetChildAtIndex', GLib.Variant('(i)', (i,)), '((so))')[0])
                for i in range(count)]

    def name(self, node):
        return self.property(node, ACCESSIBLE, 'Name') or ''

    def text(self, node, interfaces):
        if TEXT not in interfaces:
            return ''
        count = self.property(node, TEXT, 'CharacterCount')
        return self.call(node, TEXT, 'GetText', GLib.Variant('(ii)', (0, count)), '(s)')[0]

    def box(self, node, interfaces):
        if COMPONENT not in interfaces:
            return None
        return list(self.call(node, COMPONENT, 'GetExtents', GLib.Variant('(u)', (SCREEN,)), '((iiii))')[0])

    def text_box(self, node, interfaces):
        if TEXT not in interfaces:
            return None
        count = self.property(node, TEXT, 'CharacterCount')
        if count <= 0:
            return None
        return list(self.call(node, TEXT, 'GetRangeExtents', GLib.Variant('(iiu)', (0, count, SCREEN)), '(iiii)'))

    def lines(self, node, interfaces):
        if TEXT not in interfaces:
            return []
        count = self.property(node, TEXT, 'CharacterCount')
        found, offset = [], 0
        while offset < count:
            text, start, end = self.call(node, TEXT, 'GetStringAtOffset',
                                         GLib.Variant('(iu)', (offset, LINE_GRANULARITY)), '(sii)')
            if end <= offset:
                break
            box = self.call(node, TEXT, 'GetRangeExtents', GLib.Variant('(iiu)', (start, end, SCREEN)), '(iiii)')
            found.append({'text': text, 'box': list(box)})
            offset = end
        return found

    def states(self, node):
        words = self.call(node, ACCESSIBLE, 'GetState', None, '(au)')[0]
        bits = sum(word << (32 * i) for i, word in enumerate(words))
        return [label for state, label in WANTED_STATES.items() if bits & (1 << int(state))]

    def read(self, node, depth):
        interfaces = self.call(node, ACCESSIBLE, 'GetInterfaces', None, '(as)')[0]
        children = []
        if depth < 60:
            for child in self.children(node):
                if child[1] == '/org/a11y/atspi/null':
                    continue
                try:
                    children.append(self.read(child, depth + 1))
                except GLib.Error:
                    pass
        role = Atspi.role_get_name(Atspi.Role(self.call(node, ACCESSIBLE, 'GetRole', None, '(u)')[0]))
        return {
            'role': role,
            'lines': self.lines(node, interfaces) if role == 'list item' else [],
            'name': self.name(node),
            'text': self.text(node, interfaces),
            'states': self.states(node),
            'box': self.box(node, interfaces),
            'text_box': self.text_box(node, interfaces),
            'children': children,
        }


def main():
    wanted = sys.argv[1]
    reader = Reader(accessibility_bus())
    desktop = ('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
    for app in reader.children(desktop):
        try:
            if reader.name(app) == wanted:
                print(json.dumps(reader.read(app, 0)))
                return
        except GLib.Error:
            pass
    print('null')


main()
