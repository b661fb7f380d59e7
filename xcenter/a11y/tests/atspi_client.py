#!/usr/bin/python3
# An assistive client, as a screen reader is one: pyatspi on the accessibility bus, asked by the
# tests for what it finds and what it does. One command a run; the answer on standard output.
#   tree                      the application's objects: role, name, value, states, extents
#   set VALUE                 the first slider's value through the Value interface
#   action NAME [ROLE]        the first object named NAME (of that role, e.g. "menu item") does
#                             its first action
#   address                   the accessibility bus's address (it is up)
#   enable                    says on the session bus that a screen reader runs, as Orca does
#   watch SECONDS             prints each value event (type, role, name, value, text) for so
#                             long; "ready" once listening
import sys
import time

import pyatspi
from gi.repository import Atspi, Gio, GLib


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "xcenter":
            return a
    return None


def walk(o, depth=0):
    yield o, depth
    for c in o:
        if c is not None:
            yield from walk(c, depth + 1)


def find(name=None, role=None):
    a = app()
    if a is None:
        return None
    for o, _ in walk(a):
        if (name is None or o.name == name) and (role is None or o.getRole() == role):
            return o
    return None


def describe(o, depth):
    line = "  " * depth + o.getRoleName() + " '" + o.name + "'"
    try:
        v = o.queryValue()
        line += " value=%g min=%g max=%g text='%s'" % (
            v.currentValue, v.minimumValue, v.maximumValue, value_text(o))
    except NotImplementedError:
        pass
    states = o.getState()
    if states.contains(pyatspi.STATE_CHECKED):
        line += " checked"
    if states.contains(pyatspi.STATE_FOCUSED):
        line += " focused"
    try:
        e = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        line += " at=%d,%d,%d,%d" % (e.x, e.y, e.width, e.height)
    except NotImplementedError:
        pass
    return line


def value_text(o):
    try:
        return Atspi.Value.get_text(o) or ""
    except Exception as e:
        return "?" + str(e)


def bus_address():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                          GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def main(argv):
    cmd = argv[1]
    if cmd == "address":
        print(bus_address())
        return 0
    if cmd == "enable":
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                             GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 5000, None)
        return 0
    if cmd == "tree":
        a = app()
        if a is None:
            print("no application xcenter")
            return 1
        for o, depth in walk(a):
            print(describe(o, depth))
        return 0
    if cmd == "set":
        s = find(role=pyatspi.ROLE_SLIDER)
        if s is None:
            print("no slider")
            return 1
        s.queryValue().currentValue = float(argv[2])
        return 0
    if cmd == "action":
        o = None
        for c, _ in walk(app()) if app() is not None else []:
            if c.name == argv[2] and (len(argv) < 4 or c.getRoleName() == argv[3]):
                o = c
                break
        if o is None:
            print("no object named " + argv[2])
            return 1
        return 0 if o.queryAction().doAction(0) else 1
    if cmd == "watch":
        loop = GLib.MainLoop()

        def on_event(e):
            try:
                # With the time it came (CLOCK_MONOTONIC, as the benchmark's steady clock).
                print("event %s %s '%s' %g '%s' at %.6f" % (
                    e.type, e.source.getRoleName(), e.source.name,
                    e.source.queryValue().currentValue, value_text(e.source),
                    time.monotonic()), flush=True)
            except Exception as x:
                print("event %s: %s" % (e.type, x), flush=True)

        pyatspi.Registry.registerEventListener(on_event, "object:property-change:accessible-value")
        pyatspi.Registry.registerEventListener(on_event, "object:value-changed")
        GLib.timeout_add(int(float(argv[2]) * 1000), loop.quit)
        # The application learns of a new listener from the registry's signal, a moment later.
        GLib.timeout_add(500, lambda: print("ready", flush=True) and False)
        loop.run()
        return 0
    print("unknown command " + cmd)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
