#!/usr/bin/python3
"""Looks into the Secret Service on the bus named by DBUS_SESSION_BUS_ADDRESS.

  secret_items.py wait [--login] [--unlocked] [--any] [--none]   wait (10 s
        at most) until the service owns its bus name (and lists an, optionally
        unlocked, login collection; with --any, any collection; with --none,
        no collection)
  secret_items.py list     one line per item: tab-separated hex of the collection
        path, the label, the secret ("-" when unreadable), then key=value pairs
  secret_items.py lock     lock every collection
  secret_items.py clear    delete every item of every collection
  secret_items.py unlock   unlock every collection, running the prompts the
        service asks for (10 s at most each)
  secret_items.py set USERNAME HEX   replace the secret of every item whose
        "username" attribute is USERNAME with the bytes HEX spells
"""
import os
import sys
import time

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.secrets"
ROOT = "/org/freedesktop/secrets"
LOGIN = ROOT + "/collection/login"
DEFAULT = ROOT + "/aliases/default"
PROPS = "org.freedesktop.DBus.Properties"
SERVICE_IF = "org.freedesktop.Secret.Service"
COLLECTION_IF = "org.freedesktop.Secret.Collection"
ITEM_IF = "org.freedesktop.Secret.Item"


def connect():
    return dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])


def prop(bus, path, interface, name):
    return bus.get_object(NAME, path, introspect=False).Get(interface, name, dbus_interface=PROPS)


def wait(bus, args):
    deadline = time.monotonic() + 10
    while True:
        try:
            if bus.name_has_owner(NAME):
                collections = prop(bus, ROOT, SERVICE_IF, "Collections")
                ready = "--login" not in args or LOGIN in collections
                ready = ready and ("--any" not in args or len(collections) > 0)
                ready = ready and ("--none" not in args or len(collections) == 0)
                if ready and "--unlocked" in args:
                    ready = not prop(bus, LOGIN, COLLECTION_IF, "Locked")
                if ready:
                    return 0
        except dbus.DBusException:
            pass
        if time.monotonic() > deadline:
            print("secret service not ready after 10 s", file=sys.stderr)
            return 1
        time.sleep(0.02)


def collections(bus):
    found = [str(c) for c in prop(bus, ROOT, SERVICE_IF, "Collections")]
    try:
        prop(bus, DEFAULT, COLLECTION_IF, "Items")
        found.append(DEFAULT)
    except dbus.DBusException:
        pass
    return found


def items(bus):
    seen = set()
    for collection in collections(bus):
        for item in prop(bus, collection, COLLECTION_IF, "Items"):
            if item not in seen:
                seen.add(item)
                yield collection, str(item)


def hexed(text):
    return (text.encode("utf-8") if isinstance(text, str) else bytes(text)).hex()


def list_items(bus):
    service = dbus.Interface(bus.get_object(NAME, ROOT, introspect=False), SERVICE_IF)
    _, session = service.OpenSession("plain", dbus.String("", variant_level=1))
    try:
        for collection, path in items(bus):
            label = prop(bus, path, ITEM_IF, "Label")
            attributes = prop(bus, path, ITEM_IF, "Attributes")
            obj = bus.get_object(NAME, path, introspect=False)
            try:
                secret = hexed(obj.GetSecret(session, dbus_interface=ITEM_IF)[2])
            except dbus.DBusException:
                secret = "-"
            fields = [hexed(collection), hexed(str(label)), secret]
            fields += [hexed(str(k)) + "=" + hexed(str(v)) for k, v in sorted(attributes.items())]
            print("\t".join(fields))
    finally:
        bus.get_object(NAME, session, introspect=False).Close(
            dbus_interface="org.freedesktop.Secret.Session")
    return 0


def run_prompt(bus, prompt, what):
    """Runs the prompt (10 s at most); 0 once it completes, 1 otherwise.
    `bus` must be the connection that made the call: kwalletd5 sends the
    prompt's Completed to that connection alone."""
    if prompt == "/":
        return 0
    loop = GLib.MainLoop()
    outcome = []

    def completed(dismissed, _result):
        outcome.append(bool(dismissed))
        loop.quit()

    bus.add_signal_receiver(completed, "Completed", "org.freedesktop.Secret.Prompt", path=prompt)
    bus.get_object(NAME, prompt, introspect=False).Prompt(
        "", dbus_interface="org.freedesktop.Secret.Prompt")
    GLib.timeout_add(10000, loop.quit)
    loop.run()
    if outcome != [False]:
        print(what + " prompt " + ("dismissed" if outcome else "not completed in 10 s"),
              file=sys.stderr)
        return 1
    return 0


def unlock(bus):
    service = dbus.Interface(bus.get_object(NAME, ROOT, introspect=False), SERVICE_IF)
    paths = dbus.Array(prop(bus, ROOT, SERVICE_IF, "Collections"), signature="o")
    _, prompt = service.Unlock(paths)
    return run_prompt(bus, prompt, "unlock")


def lock(bus):
    service = dbus.Interface(bus.get_object(NAME, ROOT, introspect=False), SERVICE_IF)
    paths = dbus.Array(prop(bus, ROOT, SERVICE_IF, "Collections"), signature="o")
    _, prompt = service.Lock(paths)
    return run_prompt(bus, prompt, "lock")


def clear(bus):
    for _, path in list(items(bus)):
        bus.get_object(NAME, path, introspect=False).Delete(dbus_interface=ITEM_IF)
    return 0


def set_secret(bus, username, value):
    service = dbus.Interface(bus.get_object(NAME, ROOT, introspect=False), SERVICE_IF)
    _, session = service.OpenSession("plain", dbus.String("", variant_level=1))
    found = 0
    try:
        for _, path in list(items(bus)):
            if str(prop(bus, path, ITEM_IF, "Attributes").get("username", "")) != username:
                continue
            secret = dbus.Struct((session, dbus.ByteArray(b""), dbus.ByteArray(value),
                                  "text/plain; charset=utf8"), signature="oayays")
            bus.get_object(NAME, path, introspect=False).SetSecret(secret, dbus_interface=ITEM_IF)
            found += 1
    finally:
        bus.get_object(NAME, session, introspect=False).Close(
            dbus_interface="org.freedesktop.Secret.Session")
    return 0 if found else 1


def main(argv):
    DBusGMainLoop(set_as_default=True)
    bus = connect()
    command = argv[1] if len(argv) > 1 else ""
    if command == "wait":
        return wait(bus, argv[2:])
    if command == "list":
        return list_items(bus)
    if command == "unlock":
        return unlock(bus)
    if command == "lock":
        return lock(bus)
    if command == "clear":
        return clear(bus)
    if command == "set" and len(argv) == 4:
        return set_secret(bus, argv[2], bytes.fromhex(argv[3]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
