#!/usr/bin/python3
"""A Secret Service that never answers, as a keyring daemon does when it is
stuck: it owns org.freedesktop.secrets on the bus named by
DBUS_SESSION_BUS_ADDRESS, prints "ready", then prints the member of every
method call it receives (one line each) and replies to none of them."""
import os
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
from gi.repository import GLib

NAME = "org.freedesktop.secrets"


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    conn = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])

    def swallow(connection, message):
        if not isinstance(message, dbus.lowlevel.MethodCallMessage):
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        print(message.get_member(), flush=True)
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    conn.add_message_filter(swallow)
    conn.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
