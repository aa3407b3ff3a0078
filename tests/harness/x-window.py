#!/usr/bin/python3
"""Looks at and acts on the top-level X windows of a display, by exact title.

  x-window.py state TITLE                  prints "mapped", "unmapped" or "none"
  x-window.py id TITLE                     prints the window's id
  x-window.py wait TITLE STATE [SECONDS]   waits until the state is STATE (default 10 s)
  x-window.py close TITLE                  asks the window to close (WM_DELETE_WINDOW)
  x-window.py shot TITLE FILE              writes the window's pixels to FILE (PNG)
  x-window.py click-colour TITLE RRGGBB    clicks the middle of the pixels of that colour, once
                                           there are any (within 10 s)
  x-window.py focus TITLE                  gives the window the input focus

Exit status 1 when the window is missing (or the wait times out).
"""
import sys
import time

from PIL import Image
from Xlib import X, Xatom, display, protocol
from Xlib.ext import xtest

dpy = display.Display()
root = dpy.screen().root


def title_of(window):
    try:
        name = window.get_full_property(dpy.intern_atom("_NET_WM_NAME"), dpy.intern_atom("UTF8_STRING"))
        if name:
            return name.value.decode("utf-8", "replace")
        name = window.get_full_property(Xatom.WM_NAME, X.AnyPropertyType)
        return name.value.decode("latin-1") if name else None
    except Exception:  # the window went away meanwhile
        return None


def find(title):
    """The mapped window of that title if there is one, else an unmapped one, else None."""
    found = None
    for window in root.query_tree().children:
        if title_of(window) != title:
            continue
        if window.get_attributes().map_state == X.IsViewable:
            return window
        found = found or window
    return found


def state(title):
    window = find(title)
    if window is None:
        return "none"
    return "mapped" if window.get_attributes().map_state == X.IsViewable else "unmapped"


def require(title):
    window = find(title)
    if window is None:
        sys.exit("no window titled %r" % title)
    return window


def close(window):
    protocols = dpy.intern_atom("WM_PROTOCOLS")
    event = protocol.event.ClientMessage(
        window=window, client_type=protocols, data=(32, [dpy.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    dpy.sync()


def image_of(window):
    geometry = window.get_geometry()
    raw = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    return Image.frombytes("RGB", (geometry.width, geometry.height), raw.data, "raw", "BGRX")


def wait_for(condition, seconds):
    """Polls condition() until it gives a true value, which it returns; None after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(0.05)


def pixels_of(window, colour):
    image = image_of(window)
    return [(x, y) for y in range(image.height) for x in range(image.width) if image.getpixel((x, y)) == colour]


def click_colour(window, colour):
    wanted = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    # A window is mapped before it is drawn, the more so on a busy machine.
    points = wait_for(lambda: pixels_of(window, wanted), 10)
    if not points:
        sys.exit("no pixel of colour %s" % colour)
    x = sorted(p[0] for p in points)[len(points) // 2]
    y = sorted(p[1] for p in points)[len(points) // 2]
    origin = window.translate_coords(root, 0, 0)
    xtest.fake_input(dpy, X.MotionNotify, x=x - origin.x, y=y - origin.y)
    dpy.sync()
    time.sleep(0.05)
    xtest.fake_input(dpy, X.ButtonPress, 1)
    xtest.fake_input(dpy, X.ButtonRelease, 1)
    dpy.sync()


def main(argv):
    command, title = argv[1], argv[2]
    if command == "state":
        print(state(title))
    elif command == "wait":
        if not wait_for(lambda: state(title) == argv[3], float(argv[4]) if len(argv) > 4 else 10.0):
            sys.exit("window %r is %s, not %s" % (title, state(title), argv[3]))
    elif command == "id":
        print(require(title).id)
    elif command == "close":
        close(require(title))
    elif command == "shot":
        image_of(require(title)).save(argv[3], "PNG")
    elif command == "click-colour":
        click_colour(require(title), argv[3])
    elif command == "focus":
        require(title).set_input_focus(X.RevertToPointerRoot, X.CurrentTime)
        dpy.sync()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
