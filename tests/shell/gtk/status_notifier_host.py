#!/usr/bin/python3
"""A StatusNotifier host of the tests' own, on the session bus of
DBUS_SESSION_BUS_ADDRESS: it owns the watcher's name, takes an item's
registration, reads the item and its menu (through the menu's
com.canonical.dbusmenu interface) and prints them as one JSON line; then it
chooses the menu items named on the command line, in order, each as a path of
labels ("Colour/Rose"), printing a line for each, and reads the menu again.

    status_notifier_host.py [--pause SECONDS] [--first-layout] [LABEL/PATH ...]

With --first-layout each choice takes its item's number from the menu as it
was read first, as a host does while its menu stays open.

Lines: {"ready": true} once it owns the name; {"item": {...}, "menu": [...]};
{"chosen": PATH}, {"missing": PATH} or {"refused": PATH, "error": TEXT}; {"menu": [...]} after each choice.
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = 'org.kde.StatusNotifierWatcher'
ITEM = 'org.kde.StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'


def say(value):
    print(json.dumps(value, sort_keys=True), flush=True)


def plain(value):
    """D-Bus values as JSON values."""
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64, dbus.Byte)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.Array, list, tuple, dbus.Struct)):
        if isinstance(value, dbus.Array) and value.signature == 'y':
            return len(value)
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    return str(value)


def shown(nodes):
    """The nodes a host shows: those not marked invisible."""
    return [entry(node) for node in nodes if bool(node[1].get('visible', True))]


def entry(node):
    """One menu node (id, properties, children) as the tests read it."""
    ident, props, children = node
    kind = str(props.get('type', 'standard'))
    out = {'id': int(ident), 'kind': 'separator' if kind == 'separator' else 'item'}
    if kind != 'separator':
        out['label'] = str(props.get('label', ''))
        out['enabled'] = bool(props.get('enabled', True))
        if str(props.get('toggle-type', '')) == 'checkmark':
            out['checked'] = int(props.get('toggle-state', 0)) == 1
    kids = shown(children)
    if kids:
        out['children'] = kids
    return out


class Watcher(dbus.service.Object):
    def __init__(self, bus, on_item):
        self.items = []
        self.on_item = on_item
        self.name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
        super().__init__(self.name, '/StatusNotifierWatcher')

    @dbus.service.method(WATCHER, in_signature='s', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its bus name, or its object path on the caller's connection.
        if service.startswith('/'):
            bus_name, path = sender, service
        else:
            bus_name, path = service, '/StatusNotifierItem'
        self.items.append(bus_name + path)
        self.StatusNotifierItemRegistered(bus_name + path)
        GLib.timeout_add(300, self.on_item, bus_name, path)

    @dbus.service.method(WATCHER, in_signature='s')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature='s')
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature='')
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return {'RegisteredStatusNotifierItems': dbus.Array(self.items, signature='s'),
                'IsStatusNotifierHostRegistered': dbus.Boolean(True), 'ProtocolVersion': dbus.Int32(0)}


def main():
    args = sys.argv[1:]
    pause = 1.0
    if len(args) >= 2 and args[0] == '--pause':
        pause = float(args[1])
        args = args[2:]
    first_layout = bool(args) and args[0] == '--first-layout'
    if first_layout:
        args = args[1:]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    state = {'seen': False}

    def read_menu(menu):
        menu.AboutToShow(dbus.Int32(0))
        _, layout = menu.GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature='s'))
        return shown(layout[2])

    def find(nodes, labels):
        for node in nodes:
            if node.get('label', '').replace('_', '') == labels[0]:
                return node if len(labels) == 1 else find(node.get('children', []), labels[1:])
        return None

    def on_item(bus_name, path):
        if state['seen']:
            return False
        state['seen'] = True
        item = bus.get_object(bus_name, path)
        props = plain(item.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE))
        menu = dbus.Interface(bus.get_object(bus_name, props['Menu']), MENU)
        first = read_menu(menu)
        say({'item': {k: props.get(k) for k in ('Id', 'Title', 'Status', 'Category', 'Menu', 'IconName')},
             'menu': first})
        queue = list(args)

        def choose_next():
            if not queue:
                return False
            path_text = queue.pop(0)
            node = find(first if first_layout else read_menu(menu), path_text.split('/'))
            if node is None:
                say({'missing': path_text})
            else:
                try:
                    menu.Event(dbus.Int32(node['id']), 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0))
                except dbus.DBusException as error:
                    # Said rather than raised: a raise here would end the choices unseen.
                    say({'refused': path_text, 'error': str(error)})
                    return bool(queue)
                say({'chosen': path_text})
                try:
                    say({'menu': read_menu(menu)})
                except dbus.DBusException:
                    pass  # the item may have gone with its program
            return bool(queue)

        if queue:
            GLib.timeout_add(int(pause * 1000), choose_next)
        return False

    Watcher(bus, on_item)
    say({'ready': True})
    loop.run()


if __name__ == '__main__':
    main()
