#!/usr/bin/python3
"""Prints the entries of an exported KeePassXC database (XML on standard
input) as secret_items.py lists items: tab-separated hex of the group's
name, the title, the password, then key=value pairs of the other fields.
Older versions of an entry (its history) and the recycle bin are left out,
as the Secret Service leaves them out.
"""
import sys
import xml.etree.ElementTree as ET


def hexed(text):
    return (text or "").encode("utf-8").hex()


def fields(entry):
    return {s.findtext("Key"): s.findtext("Value") or "" for s in entry.findall("String")}


def walk(group, recycle_bin):
    if group.findtext("UUID") == recycle_bin:
        return
    for entry in group.findall("Entry"):
        f = fields(entry)
        line = [hexed(group.findtext("Name")), hexed(f.pop("Title", "")), hexed(f.pop("Password", ""))]
        line += [hexed(k) + "=" + hexed(v) for k, v in sorted(f.items())]
        print("\t".join(line))
    for sub in group.findall("Group"):
        walk(sub, recycle_bin)


def main():
    root = ET.parse(sys.stdin).getroot()
    recycle_bin = root.findtext("Meta/RecycleBinUUID")
    for group in root.findall("Root/Group"):
        walk(group, recycle_bin)
    return 0


if __name__ == "__main__":
    sys.exit(main())
