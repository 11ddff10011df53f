#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Finds a top-level window on an X server by its title, photographs it and
closes it the way a window manager does (a WM_DELETE_WINDOW client message).

    x11_window.py wait TITLE [SECONDS]   wait until a mapped top-level window
                                         (one that takes WM_DELETE_WINDOW) whose
                                         title starts with TITLE exists; prints
                                         its id
    x11_window.py shot WINDOW_ID OUT.png save the window's contents as PNG
    x11_window.py close WINDOW_ID        ask the window to close

Used by the start test under xvfb-run; needs python3-xlib.
"""
import struct
import sys
import time
import zlib

from Xlib import X, Xatom, display, protocol


def window_title(d, w):
    for atom in (d.intern_atom("_NET_WM_NAME"), Xatom.WM_NAME):
        try:
            prop = w.get_full_property(atom, X.AnyPropertyType)
        except Exception:
            prop = None
        if prop and prop.value:
            value = prop.value
            return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
    return ""


def closable(d, w):
    """Whether the window takes WM_DELETE_WINDOW: a real top-level window, not
    one of the toolkit's helper windows that may carry the same title."""
    try:
        prop = w.get_full_property(d.intern_atom("WM_PROTOCOLS"), Xatom.ATOM)
    except Exception:
        prop = None
    return bool(prop) and d.intern_atom("WM_DELETE_WINDOW") in prop.value


def find(d, title):
    stack = [d.screen().root]
    while stack:
        w = stack.pop()
        try:
            attrs = w.get_attributes()
            if attrs.map_state == X.IsViewable and window_title(d, w).startswith(title) and closable(d, w):
                return w
            stack.extend(w.query_tree().children)
        except Exception:
            continue
    return None


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def shot(d, w, out):
    geometry = w.get_geometry()
    image = w.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data if isinstance(image.data, bytes) else image.data.encode("latin-1")
    stride = len(data) // geometry.height
    rows = []
    for y in range(geometry.height):
        line = data[y * stride:y * stride + geometry.width * 4]
        # 32-bit pixels in BGRX order on a little-endian server.
        rgb = bytearray(geometry.width * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(bytes(rgb))
    with open(out, "wb") as f:
        f.write(png(geometry.width, geometry.height, rows))


def close(d, w):
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=w, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    # A round trip: the server has taken the message before this helper ends.
    d.sync()


def main(argv):
    d = display.Display()
    if argv[1] == "wait":
        limit = time.monotonic() + (float(argv[3]) if len(argv) > 3 else 30.0)
        while time.monotonic() < limit:
            w = find(d, argv[2])
            if w is not None:
                print(w.id)
                return 0
            time.sleep(0.2)
        print(f"no window titled {argv[2]!r}", file=sys.stderr)
        return 1
    w = d.create_resource_object("window", int(argv[2]))
    if argv[1] == "shot":
        shot(d, w, argv[3])
    elif argv[1] == "close":
        close(d, w)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
