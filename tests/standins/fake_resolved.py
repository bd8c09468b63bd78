#!/usr/bin/env python3
"""Stand-in of systemd-resolved's link settings on the bus that DBUS_SYSTEM_BUS_ADDRESS names.

It owns org.freedesktop.resolve1 and serves the four calls of
org.freedesktop.resolve1.Manager that the tunnel service makes, appending one line per call to
the record file given as the only argument:

    SetLinkDNS INDEX FAMILY:HEX ...        (AF_INET 2, AF_INET6 10; the address bytes in hex)
    SetLinkDomains INDEX NAME:routing|search ...
    SetLinkDefaultRoute INDEX true|false
    RevertLink INDEX

It prints "ready" once the name is its own.
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MANAGER = "org.freedesktop.resolve1.Manager"


class Manager(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/resolve1")
        self.record = record

    def write(self, line):
        with open(self.record, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    @dbus.service.method(MANAGER, in_signature="ia(iay)", out_signature="")
    def SetLinkDNS(self, index, servers):
        self.write("SetLinkDNS %d %s" % (index, " ".join(
            "%d:%s" % (family, bytes(address).hex()) for family, address in servers)))

    @dbus.service.method(MANAGER, in_signature="ia(sb)", out_signature="")
    def SetLinkDomains(self, index, domains):
        self.write("SetLinkDomains %d %s" % (index, " ".join(
            "%s:%s" % (name, "routing" if routing else "search") for name, routing in domains)))

    @dbus.service.method(MANAGER, in_signature="ib", out_signature="")
    def SetLinkDefaultRoute(self, index, enable):
        self.write("SetLinkDefaultRoute %d %s" % (index, "true" if enable else "false"))

    @dbus.service.method(MANAGER, in_signature="i", out_signature="")
    def RevertLink(self, index):
        self.write("RevertLink %d" % index)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    name = dbus.service.BusName("org.freedesktop.resolve1", bus)
    manager = Manager(bus, sys.argv[1])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, manager


if __name__ == "__main__":
    main()
