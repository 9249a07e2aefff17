#!/usr/bin/python3
"""A small Secret Service for tests, for what a headless gnome-keyring cannot
show: prompts that complete, a service without a login collection, error
replies. Serves on the bus named by DBUS_SESSION_BUS_ADDRESS and prints
"ready" once it owns org.freedesktop.secrets.

Options:
  --log FILE             append one line per method call received:
                         the member, the object path, then the arguments
  --no-login             list no login collection; the default alias serves
  --no-collections       no collection at all: Collections lists none and
                         ReadAlias("default") answers "/", until a
                         CreateCollection makes one
  --locked               collections start locked; unlocking needs a prompt
  --unlock-prompt HOW    how that prompt ends: complete (default), dismiss,
                         other (completes with a different collection),
                         never (no answer, as when nobody looks at the screen)
                         vanish (the service exits, its bus connection
                         with it, once it has answered Prompt: a provider
                         killed while its dialog is open) or release (it
                         gives up org.freedesktop.secrets instead, staying
                         on the bus, as when its integration is turned off)
  --early                send Completed before the reply to Prompt
  --hold-prompts         a prompt ends only when a test calls ReleasePrompts
                         (interface org.sorvo.Test on the service's root
                         object), which ends every held prompt as the options
                         above say before it replies
  --create-prompt[=HOW]  CreateItem answers with a prompt that stores the item
  --delete-prompt[=HOW]  Delete answers with a prompt that deletes the item
  --collection-prompt[=HOW]
                         CreateCollection answers with a prompt that makes
                         the collection (without it the collection is made
                         at once)
                         HOW for these three: complete (default), dismiss
                         (the user said no: nothing changes), never, vanish
                         or release
  --seed USER=SECRET     start with an item of the service sorvo-cli for USER
                         in the first listed collection (repeatable)
  --fail MEMBER=NAME[:TEXT]
                         answer calls of MEMBER with the error NAME, carrying
                         TEXT as its message when given (repeatable)
  --stall MEMBER         never answer calls of MEMBER (repeatable): a service
                         that hangs in the middle of a run
"""
import argparse
import json
import os
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.secrets"
ROOT = "/org/freedesktop/secrets"
LOGIN = ROOT + "/collection/login"
SESSION_COLLECTION = ROOT + "/collection/session"
DEFAULT = ROOT + "/aliases/default"
PROPS = "org.freedesktop.DBus.Properties"
SERVICE_IF = "org.freedesktop.Secret.Service"
COLLECTION_IF = "org.freedesktop.Secret.Collection"
ITEM_IF = "org.freedesktop.Secret.Item"
SESSION_IF = "org.freedesktop.Secret.Session"
PROMPT_IF = "org.freedesktop.Secret.Prompt"
TEST_IF = "org.sorvo.Test"


class Failure(dbus.DBusException):
    def __init__(self, name, text):
        super().__init__(text)
        self._dbus_error_name = name


def render(value):
    """A deterministic text form of a D-Bus value for the call log."""
    if isinstance(value, dbus.Boolean):
        return "true" if value else "false"
    if isinstance(value, (bytes, bytearray)):
        return 'x"' + bytes(value).hex() + '"'
    if isinstance(value, str):
        return json.dumps(str(value))
    if isinstance(value, dict):
        return "{" + ", ".join(render(k) + ": " + render(v) for k, v in sorted(value.items())) + "}"
    if isinstance(value, tuple) or isinstance(value, dbus.Struct):
        return "(" + ", ".join(render(v) for v in value) + ")"
    if isinstance(value, list):
        return "[" + ", ".join(render(v) for v in value) + "]"
    return str(value)


class Service(dbus.service.Object):
    def __init__(self, conn, options):
        super().__init__(conn, ROOT)
        self.conn = conn
        self.options = options
        self.counter = 0
        self.sessions = {}
        self.items = {}
        self.collections = {}
        self.held = []
        if options.no_collections:
            paths = []
        else:
            paths = [SESSION_COLLECTION] + ([DEFAULT] if options.no_login else [LOGIN])
        for path in paths:
            self.collections[path] = Collection(self, path, locked=options.locked)
        if not options.no_login and not options.no_collections:
            # The default alias names the login collection.
            self.collections[DEFAULT] = Collection(self, DEFAULT, locked=False,
                                                   target=self.collections[LOGIN])
        if options.seed and options.no_collections:
            raise SystemExit("--seed needs a collection")
        home = self.collections.get(DEFAULT if options.no_login else LOGIN)
        for seed in options.seed:
            user, _, secret = seed.partition("=")
            path = self.next_path("item")
            self.items[path] = Item(home, path, "Password for '%s' on 'sorvo-cli'" % user,
                                    {"username": user, "service": "sorvo-cli"},
                                    secret.encode())

    def next_path(self, kind):
        self.counter += 1
        return "%s/%s/%d" % (ROOT, kind, self.counter)

    def listed_collections(self):
        return [p for p in self.collections if p != DEFAULT]

    def collection_of(self, path):
        if path in self.collections:
            return self.collections[path].target
        if path in self.items:
            return self.items[path].collection
        return None

    def check_session(self, path):
        if path not in self.sessions:
            raise Failure("org.freedesktop.Secret.Error.NoSession", "no such session " + path)

    @dbus.service.method(SERVICE_IF, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, _input):
        if algorithm != "plain":
            raise Failure("org.freedesktop.DBus.Error.NotSupported", "unsupported algorithm")
        path = self.next_path("session")
        self.sessions[path] = Session(self, path)
        return dbus.String("", variant_level=1), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE_IF, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        unlocked, pending = [], []
        for path in objects:
            collection = self.collection_of(path)
            if collection is not None:
                (pending if collection.locked else unlocked).append(path)
        prompt = "/"
        if pending:
            # finish_unlock answers a dismissal itself: it reports what was unlocked.
            how = self.options.unlock_prompt
            prompt = Prompt(self, lambda: self.finish_unlock(pending),
                            how if how in ("never", "vanish", "release") else "complete").path
        return dbus.Array(unlocked, signature="o"), dbus.ObjectPath(prompt)

    def finish_unlock(self, pending):
        how = self.options.unlock_prompt
        if how == "dismiss":
            return True, dbus.Array([], signature="o")
        for path in pending:
            self.collection_of(path).locked = False
        if how == "other":
            return False, dbus.Array([SESSION_COLLECTION], signature="o")
        return False, dbus.Array(pending, signature="o")

    @dbus.service.method(SERVICE_IF, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        if name == "default" and DEFAULT in self.collections:
            return dbus.ObjectPath(self.collections[DEFAULT].target.path)
        return dbus.ObjectPath("/")

    @dbus.service.method(SERVICE_IF, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, properties, alias):
        label = str(properties.get("org.freedesktop.Secret.Collection.Label", ""))

        def create():
            path = self.next_path("collection")
            collection = Collection(self, path, locked=False, label=label)
            self.collections[path] = collection
            if alias == "default" and DEFAULT not in self.collections:
                self.collections[DEFAULT] = Collection(self, DEFAULT, locked=False,
                                                       target=collection)
            return dbus.ObjectPath(path)

        how = self.options.collection_prompt
        if how is not None:
            prompt = Prompt(self, create, how)
            return dbus.ObjectPath("/"), dbus.ObjectPath(prompt.path)
        return create(), dbus.ObjectPath("/")

    def vanish(self):
        # Whatever was sent goes out first (the reply to Prompt); then the
        # connection closes as the process ends, with no Completed.
        self.conn.flush()
        os._exit(0)

    def release(self):
        self.conn.release_name(NAME)
        return False

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, _interface, name):
        if name == "Collections":
            return dbus.Array(self.listed_collections(), signature="o")
        raise Failure("org.freedesktop.DBus.Error.UnknownProperty", "no property " + name)

    @dbus.service.method(TEST_IF, in_signature="", out_signature="u")
    def ReleasePrompts(self):
        # Completed goes out before the reply: once the caller has the reply,
        # every client of the bus has been sent the signal.
        held, self.held = self.held, []
        for prompt in held:
            prompt.complete()
        return dbus.UInt32(len(held))


class Collection(dbus.service.Object):
    def __init__(self, service, path, locked, target=None, label=""):
        super().__init__(service.conn, path)
        self.service = service
        self.path = path
        self.locked = locked
        self.label = label
        self.target = target or self  # the collection an alias stands for

    def my_items(self):
        return [p for p, item in self.service.items.items() if item.collection is self.target]

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, _interface, name):
        if name == "Items":
            return dbus.Array(self.my_items(), signature="o")
        if name == "Locked":
            return dbus.Boolean(self.target.locked)
        if name == "Label":
            return dbus.String(self.target.label)
        raise Failure("org.freedesktop.DBus.Error.UnknownProperty", "no property " + name)

    @dbus.service.method(COLLECTION_IF, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, attributes):
        return dbus.Array([p for p in self.my_items()
                           if self.service.items[p].matches(attributes)], signature="o")

    @dbus.service.method(COLLECTION_IF, in_signature="a{sv}(oayays)b", out_signature="oo",
                         byte_arrays=True)
    def CreateItem(self, properties, secret, replace):
        if self.target.locked:
            raise Failure("org.freedesktop.Secret.Error.IsLocked", "collection is locked")
        self.service.check_session(secret[0])
        label = str(properties.get("org.freedesktop.Secret.Item.Label", ""))
        attributes = {str(k): str(v) for k, v in
                      properties.get("org.freedesktop.Secret.Item.Attributes", {}).items()}
        value = bytes(secret[2])

        def create():
            for path in self.my_items():
                item = self.service.items[path]
                if replace and item.attributes == attributes:
                    item.label, item.value = label, value
                    return path
            path = self.service.next_path("item")
            self.service.items[path] = Item(self.target, path, label, attributes, value)
            return path

        how = self.service.options.create_prompt
        if how is not None:
            prompt = Prompt(self.service, lambda: dbus.ObjectPath(create()), how)
            return dbus.ObjectPath("/"), dbus.ObjectPath(prompt.path)
        return dbus.ObjectPath(create()), dbus.ObjectPath("/")


class Item(dbus.service.Object):
    def __init__(self, collection, path, label, attributes, value):
        super().__init__(collection.service.conn, path)
        self.collection = collection
        self.path = path
        self.label = label
        self.attributes = attributes
        self.value = value

    def matches(self, attributes):
        return all(self.attributes.get(str(k)) == str(v) for k, v in attributes.items())

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, _interface, name):
        if name == "Label":
            return dbus.String(self.label)
        if name == "Attributes":
            return dbus.Dictionary(self.attributes, signature="ss")
        raise Failure("org.freedesktop.DBus.Error.UnknownProperty", "no property " + name)

    @dbus.service.method(ITEM_IF, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        if self.collection.locked:
            raise Failure("org.freedesktop.Secret.Error.IsLocked", "item is locked")
        self.service_check(session)
        return (dbus.ObjectPath(session), dbus.ByteArray(b""), dbus.ByteArray(self.value),
                "text/plain; charset=utf8")

    def service_check(self, session):
        self.collection.service.check_session(session)

    @dbus.service.method(ITEM_IF, in_signature="", out_signature="o")
    def Delete(self):
        service = self.collection.service

        def delete():
            service.items.pop(self.path, None)
            self.remove_from_connection()
            return dbus.String("")

        how = service.options.delete_prompt
        if how is not None:
            return dbus.ObjectPath(Prompt(service, delete, how).path)
        delete()
        return dbus.ObjectPath("/")


class Session(dbus.service.Object):
    def __init__(self, service, path):
        super().__init__(service.conn, path)
        self.service = service
        self.path = path

    @dbus.service.method(SESSION_IF, in_signature="", out_signature="")
    def Close(self):
        self.service.sessions.pop(self.path, None)
        self.remove_from_connection()


class Prompt(dbus.service.Object):
    """A prompt whose `action` makes the change and gives the result value
    (an unlock's action also gives the dismissed flag: it decides itself).
    `how` is complete, dismiss, never or vanish."""

    def __init__(self, service, action, how="complete"):
        self.path = service.next_path("prompt")
        super().__init__(service.conn, self.path)
        self.service = service
        self.early = service.options.early
        self.how = how
        self.action = action

    @dbus.service.method(PROMPT_IF, in_signature="s", out_signature="")
    def Prompt(self, _window_id):
        if self.how == "never":
            return
        if self.how == "vanish":
            GLib.idle_add(self.service.vanish)
            return
        if self.how == "release":
            GLib.idle_add(self.service.release)
            return
        if self.service.options.hold_prompts:
            self.service.held.append(self)
            return
        if self.early:
            self.complete()
        else:
            GLib.idle_add(self.complete)

    def complete(self):
        if self.how == "dismiss":
            dismissed, result = True, dbus.String("")
        else:
            result = self.action()
            dismissed, result = result if isinstance(result, tuple) else (False, result)
        self.Completed(dismissed, result)
        self.remove_from_connection()
        return False

    @dbus.service.signal(PROMPT_IF, signature="bv")
    def Completed(self, dismissed, result):
        pass


def install_filter(conn, options):
    failures = {}
    for spec in options.fail:
        member, _, error = spec.partition("=")
        name, sep, text = error.partition(":")
        failures[member] = (name, text if sep else None)
    log = open(options.log, "a", encoding="utf-8") if options.log else None

    # A filter that returns None swallows the message: pass it on explicitly.
    pass_on = dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED

    def on_message(connection, message):
        if not isinstance(message, dbus.lowlevel.MethodCallMessage):
            return pass_on
        member = message.get_member()
        if log is not None:
            args = [render(a) for a in message.get_args_list(byte_arrays=True)]
            log.write(" ".join([member, message.get_path()] + args) + "\n")
            log.flush()
        if member in options.stall:
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        if member in failures:
            name, text = failures[member]
            connection.send_message(dbus.lowlevel.ErrorMessage(message, name, text))
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        return pass_on

    conn.add_message_filter(on_message)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log")
    parser.add_argument("--no-login", action="store_true")
    parser.add_argument("--locked", action="store_true")
    parser.add_argument("--unlock-prompt", default="complete",
                        choices=["complete", "dismiss", "other", "never", "vanish", "release"])
    parser.add_argument("--early", action="store_true")
    parser.add_argument("--hold-prompts", action="store_true")
    hows = ["complete", "dismiss", "never", "vanish", "release"]
    parser.add_argument("--no-collections", action="store_true")
    for flag in ("--create-prompt", "--delete-prompt", "--collection-prompt"):
        parser.add_argument(flag, nargs="?", const="complete", choices=hows)
    parser.add_argument("--seed", action="append", default=[])
    parser.add_argument("--fail", action="append", default=[])
    parser.add_argument("--stall", action="append", default=[])
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    conn = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    install_filter(conn, options)
    service = Service(conn, options)
    name = dbus.service.BusName(NAME, conn, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    sys.exit(main())
