#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A stand-in for plasmashell's scripting interface on the session bus, for
# tests where plasmashell itself cannot run (it needs a real screen): it
# owns org.kde.plasmashell, and its evaluateScript answers as plasmashell's
# does for the scripts a desktop tool sends: each desktop's Image is set by
# the script's writeConfig("Image", ...) calls in order, and the answer is
# what the script prints, each desktop's Image on a line. Every call is
# recorded in the file named by the first argument: the script, the values
# Image was given, and the size and first bytes of the file the last one
# names, as plasmashell would load it then. A file named by the second
# argument is made once the name is owned.
#
#   plasma_shell_stand_in.py RECORD READY [DESKTOPS]

import re
import sys
import urllib.parse

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

record_path, ready_path = sys.argv[1], sys.argv[2]
desktops = int(sys.argv[3]) if len(sys.argv) > 3 else 2


class PlasmaShell(dbus.service.Object):
    @dbus.service.method("org.kde.PlasmaShell", in_signature="s", out_signature="s")
    def evaluateScript(self, script):
        images = re.findall(r'writeConfig\("Image", "([^"]*)"\)', script)
        shown = images[-1] if images else ""
        loaded = b""
        if shown.startswith("file://"):
            try:
                with open(urllib.parse.unquote(shown[len("file://"):]), "rb") as picture:
                    loaded = picture.read()
            except OSError:
                loaded = b""
        with open(record_path, "a", encoding="utf-8") as record:
            record.write("--- script\n" + script + "--- images\n")
            for image in images:
                record.write(image + "\n")
            record.write("--- loaded %d %s\n" % (len(loaded), loaded[:16].hex()))
        printed = "print(d.readConfig(\"Image\")" in script
        return "".join(shown + "\n" for _ in range(desktops)) if printed else ""


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.kde.plasmashell", bus)
PlasmaShell(bus, "/PlasmaShell")
open(ready_path, "w").close()
GLib.MainLoop().run()
