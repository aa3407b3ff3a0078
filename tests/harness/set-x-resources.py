#!/usr/bin/python3
"""Sets the X resource database (RESOURCE_MANAGER) to the lines given as arguments."""
import sys

from Xlib import Xatom, display

dpy = display.Display()
resources = "".join(line + "\n" for line in sys.argv[1:]).encode()
dpy.screen().root.change_property(dpy.intern_atom("RESOURCE_MANAGER"), Xatom.STRING, 8, resources)
dpy.sync()
