#!/usr/bin/python3
"""Owns the X selection _NET_SYSTEM_TRAY_S0, so that Qt sees a system tray."""
import signal
import sys

from Xlib import X, display

dpy = display.Display()
screen = dpy.screen()
owner = screen.root.create_window(0, 0, 1, 1, 0, screen.root_depth)
selection = dpy.intern_atom("_NET_SYSTEM_TRAY_S0")
owner.set_selection_owner(selection, X.CurrentTime)
dpy.sync()
if dpy.get_selection_owner(selection) != owner:
    sys.exit("could not own _NET_SYSTEM_TRAY_S0")
print("ready", flush=True)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
try:
    while True:
        dpy.next_event()
except Exception:  # the X server went away first: nothing left to own
    pass
