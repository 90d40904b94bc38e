#!/usr/bin/python3
"""X11 helper for the player's end-to-end run (needs python3-xlib).

  xwindow.py intern                       create WM_PROTOCOLS and WM_DELETE_WINDOW
  xwindow.py resources TEXT               set the X resources (as `xrdb -load` does), e.g. "Xft.dpi: 192"
  xwindow.py find TITLE [TIMEOUT]         print id, x, y, width, height of a mapped window
  xwindow.py protocols WINDOW             print the atoms of the window's WM_PROTOCOLS
  xwindow.py click WINDOW X Y             press and release button 1 at (X, Y) in the window
  xwindow.py close WINDOW                 send WM_DELETE_WINDOW, as a title bar's close button does
  xwindow.py key WINDOW KEYSYM            focus the window and press and release a key (e.g. Escape)
  xwindow.py type WINDOW TEXT             focus the window and type TEXT (letters, digits, / . - _ and space)
  xwindow.py shot WINDOW FILE.png         save the window's pixels as a PNG
  xwindow.py pixel WINDOW X Y             print the colour at (X, Y) in the window as RRGGBB
  xwindow.py alive WINDOW                 exit status 0 while the window exists and is shown

Without a window manager a JUCE window only offers WM_DELETE_WINDOW when the
atom already exists on the server, so `intern` runs before the player starts
(on a server started with -noreset, so the atoms outlive this client).
"""
import struct
import sys
import time
import zlib

from Xlib import XK, X, Xatom, display, error, protocol
from Xlib.ext import xtest


def walk(window):
    yield window
    try:
        children = window.query_tree().children
    except error.XError:
        return
    for child in children:
        yield from walk(child)


def title_of(d, window):
    try:
        for atom in (d.intern_atom("_NET_WM_NAME"), Xatom.WM_NAME):
            prop = window.get_full_property(atom, X.AnyPropertyType)
            if prop is not None and prop.value:
                value = prop.value
                return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
    except error.XError:
        pass
    return None


def window_by_id(d, text):
    return d.create_resource_object("window", int(text, 0))


def position(d, window):
    origin = window.translate_coords(d.screen().root, 0, 0)
    return -origin.x, -origin.y


def cmd_intern(d):
    for name in ("WM_PROTOCOLS", "WM_DELETE_WINDOW"):
        d.intern_atom(name)
    d.sync()


def cmd_resources(d, text):
    # Programs read the resources (RESOURCE_MANAGER on the first screen's
    # root window) when they open the display.
    root = d.screen(0).root
    root.change_property(d.intern_atom("RESOURCE_MANAGER"), Xatom.STRING, 8,
                         (text + "\n").encode())
    d.sync()
    return 0


def cmd_find(d, title, timeout="20"):
    deadline = time.time() + float(timeout)
    while time.time() < deadline:
        for w in walk(d.screen().root):
            try:
                if title_of(d, w) != title or w.get_attributes().map_state != X.IsViewable:
                    continue
                # A new window may still be moved and resized: wait until it
                # has stayed put for half a second.
                g = w.get_geometry()
                place = position(d, w)
                time.sleep(0.5)
                settled = w.get_geometry()
                if (settled.width, settled.height) != (g.width, g.height) or position(d, w) != place:
                    continue
            except error.XError:
                continue
            x, y = place
            print(f"0x{w.id:x} {x} {y} {g.width} {g.height}")
            return 0
        time.sleep(0.1)
    print(f"no window titled {title!r}", file=sys.stderr)
    return 1


def cmd_protocols(d, window_id):
    w = window_by_id(d, window_id)
    prop = w.get_full_property(d.intern_atom("WM_PROTOCOLS"), Xatom.ATOM)
    names = [d.get_atom_name(a) if a else "None" for a in (prop.value if prop else [])]
    print(" ".join(names))
    return 0


def cmd_click(d, window_id, x, y):
    w = window_by_id(d, window_id)
    wx, wy = position(d, w)
    xtest.fake_input(d, X.MotionNotify, x=wx + int(x), y=wy + int(y))
    d.sync()
    time.sleep(0.05)
    xtest.fake_input(d, X.ButtonPress, 1)
    d.sync()
    time.sleep(0.08)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()
    return 0


def cmd_close(d, window_id):
    w = window_by_id(d, window_id)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=w, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    d.sync()
    return 0


def cmd_key(d, window_id, keys):
    """Presses a key, with modifiers held: "F1", "Shift+F3", "Shift+Alt+Down"."""
    w = window_by_id(d, window_id)
    g = w.get_geometry()
    wx, wy = position(d, w)
    modifier_names = {"Shift": "Shift_L", "Alt": "Alt_L", "Ctrl": "Control_L"}
    codes = []
    for name in keys.split("+"):
        keycode = d.keysym_to_keycode(XK.string_to_keysym(modifier_names.get(name, name)))
        if not keycode:
            print(f"no key {name!r}", file=sys.stderr)
            return 2
        codes.append(keycode)
    xtest.fake_input(d, X.MotionNotify, x=wx + g.width // 2, y=wy + g.height // 2)
    w.set_input_focus(X.RevertToParent, X.CurrentTime)
    d.sync()
    time.sleep(0.2)
    for keycode in codes:
        xtest.fake_input(d, X.KeyPress, keycode)
        d.sync()
        time.sleep(0.05)
    for keycode in reversed(codes):
        xtest.fake_input(d, X.KeyRelease, keycode)
        d.sync()
        time.sleep(0.02)
    return 0


def cmd_type(d, window_id, text):
    w = window_by_id(d, window_id)
    w.set_input_focus(X.RevertToParent, X.CurrentTime)
    d.sync()
    time.sleep(0.2)
    names = {"/": "slash", ".": "period", "-": "minus", "_": "underscore", " ": "space"}
    shift = d.keysym_to_keycode(XK.string_to_keysym("Shift_L"))
    for char in text:
        keysym = XK.string_to_keysym(names.get(char, char))
        keycode = d.keysym_to_keycode(keysym)
        if not keycode:
            print(f"no key for {char!r}", file=sys.stderr)
            return 2
        # The keysym in the key's second place needs Shift.
        shifted = d.keycode_to_keysym(keycode, 0) != keysym
        if shifted:
            xtest.fake_input(d, X.KeyPress, shift)
        xtest.fake_input(d, X.KeyPress, keycode)
        xtest.fake_input(d, X.KeyRelease, keycode)
        if shifted:
            xtest.fake_input(d, X.KeyRelease, shift)
        d.sync()
        time.sleep(0.02)
    return 0


def png_bytes(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def cmd_shot(d, window_id, path):
    w = window_by_id(d, window_id)
    g = w.get_geometry()
    image = w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    stride = len(data) // g.height
    rows = []
    for y in range(g.height):
        line = data[y * stride:y * stride + g.width * 4]
        # 24-bit visuals come back as B, G, R, unused per pixel.
        rgb = bytearray(g.width * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(bytes(rgb))
    with open(path, "wb") as f:
        f.write(png_bytes(g.width, g.height, rows))
    return 0


def cmd_pixel(d, window_id, x, y):
    w = window_by_id(d, window_id)
    data = w.get_image(int(x), int(y), 1, 1, X.ZPixmap, 0xFFFFFFFF).data
    print(f"{data[2]:02x}{data[1]:02x}{data[0]:02x}")
    return 0


def cmd_alive(d, window_id):
    try:
        shown = window_by_id(d, window_id).get_attributes().map_state == X.IsViewable
        return 0 if shown else 1
    except error.XError:
        return 1


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    commands = {"intern": cmd_intern, "resources": cmd_resources, "find": cmd_find, "protocols": cmd_protocols, "click": cmd_click,
                "close": cmd_close, "key": cmd_key, "type": cmd_type, "shot": cmd_shot, "pixel": cmd_pixel, "alive": cmd_alive}
    command = commands.get(argv[1])
    if command is None:
        print(__doc__, file=sys.stderr)
        return 2
    d = display.Display()
    d.set_error_handler(lambda *args: None)
    return command(d, *argv[2:]) or 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
