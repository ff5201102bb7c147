"""What a window manager sees of the host window, through python3-xlib (Debian's python3), and a
keyboard for it through the X test extension (keys reach the program as a user's would)."""
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest


class TopLevel:
    """The host's toplevel window on the test display, found by its title."""

    def __init__(self, title="Varnel", timeout=15, transient_for=None):
        """With transient_for (a TopLevel), the mapped window that belongs to that one instead,
        such as a dialog's own question."""
        self.display = display.Display()
        self._atom = self.display.intern_atom
        deadline = time.monotonic() + timeout
        self.window = None
        find = (lambda: self._find_transient(transient_for.window.id)) if transient_for else (lambda: self._find(title))
        while self.window is None and time.monotonic() < deadline:
            self.window = find()
            if self.window is None:
                time.sleep(0.1)
        if self.window is None:
            self.display.close()
            what = "window of the dialog" if transient_for else f"window titled {title!r}"
            raise AssertionError(f"no mapped {what}")

    def _find_transient(self, parent_id):
        for child in self.display.screen().root.query_tree().children:
            try:
                parent = child.get_wm_transient_for()
                attributes = child.get_attributes()
                # Pop-ups (a completion list, a menu) belong to the window too, but are no dialog.
                if parent is not None and parent.id == parent_id and \
                        attributes.map_state == X.IsViewable and not attributes.override_redirect:
                    return child
            except Exception:  # the window went away while we looked
                continue
        return None

    def _find(self, title):
        name_atom, utf8 = self._atom("_NET_WM_NAME"), self._atom("UTF8_STRING")
        for child in self.display.screen().root.query_tree().children:
            try:
                name = child.get_full_property(name_atom, utf8)
                if name is not None and name.value.decode() == title and \
                        child.get_attributes().map_state == X.IsViewable:
                    return child
            except Exception:  # the window went away while we looked
                continue
        return None

    def pid(self):
        prop = self.window.get_full_property(self._atom("_NET_WM_PID"), X.AnyPropertyType)
        return int(prop.value[0]) if prop else None

    def icon_sizes(self):
        """The (width, height) of every image in _NET_WM_ICON."""
        prop = self.window.get_full_property(self._atom("_NET_WM_ICON"), X.AnyPropertyType)
        values = list(prop.value) if prop else []
        sizes = []
        while len(values) >= 2:
            w, h = values[0], values[1]
            sizes.append((w, h))
            values = values[2 + w * h:]
        return sizes

    def request_close(self):
        """What a window manager sends for the title-bar button or Alt+F4: WM_DELETE_WINDOW."""
        event = protocol.event.ClientMessage(
            window=self.window, client_type=self._atom("WM_PROTOCOLS"),
            data=(32, [self._atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        self.window.send_event(event, event_mask=X.NoEventMask)
        self.display.sync()  # a round trip: the server has the request before the connection goes

    def is_open(self):
        return self._find_again() is not None

    def _find_again(self):
        try:
            if self.window.get_attributes().map_state == X.IsViewable:
                return self.window
        except Exception:  # destroyed
            pass
        return None

    def wait_closed(self, timeout=15):
        """Waits until the window is unmapped or destroyed; answers whether it went."""
        deadline = time.monotonic() + timeout
        while self.is_open() and time.monotonic() < deadline:
            time.sleep(0.05)
        return not self.is_open()

    def focus(self):
        """Gives the window the keyboard, as a click into it would (the test display has no window
        manager to do it)."""
        self.window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.display.sync()

    def _keycode(self, keysym):
        """The key and whether Shift is needed for it in the display's keyboard map."""
        for keycode, index in self.display.keysym_to_keycodes(keysym):
            if index in (0, 1):
                return keycode, index == 1
        raise AssertionError(f"no key for keysym {keysym:#x} on the test display")

    def press(self, *names):
        """Presses keys named like X keysyms ("Return", "Escape", "Control_L") together, then lets go."""
        codes = []
        for name in names:
            keysym = XK.string_to_keysym(name)
            if keysym == X.NoSymbol:
                raise AssertionError(f"unknown key {name!r}")
            codes.append(self._keycode(keysym)[0])
        for code in codes:
            xtest.fake_input(self.display, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()

    def type_text(self, text):
        """Types printable ASCII text key by key, with Shift where the keyboard map needs it."""
        shift = self._keycode(XK.string_to_keysym("Shift_L"))[0]
        for char in text:
            if not " " <= char <= "~":
                raise AssertionError(f"cannot type {char!r}")
            code, shifted = self._keycode(ord(char))  # ASCII keysyms are the characters' codes
            if shifted:
                xtest.fake_input(self.display, X.KeyPress, shift)
            xtest.fake_input(self.display, X.KeyPress, code)
            xtest.fake_input(self.display, X.KeyRelease, code)
            if shifted:
                xtest.fake_input(self.display, X.KeyRelease, shift)
        self.display.sync()

    def light_and_dark_shares(self, step=16):
        """What the window shows now, as the shares of its light pixels (every channel above 200)
        and of its dark ones (every channel below 64), over a grid of every step-th pixel."""
        geometry = self.window.get_geometry()
        image = self.window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data if isinstance(image.data, bytes) else bytes(image.data)
        stride = 4 * step  # 32 bits a pixel at depth 24: blue, green, red, padding
        blue, green, red = data[0::stride], data[1::stride], data[2::stride]
        total = min(len(blue), len(green), len(red))
        light = sum(1 for i in range(total) if blue[i] > 200 and green[i] > 200 and red[i] > 200)
        dark = sum(1 for i in range(total) if blue[i] < 64 and green[i] < 64 and red[i] < 64)
        return light / total, dark / total

    def close(self):
        self.display.close()


def request_window_close(title="Varnel"):
    """Sends the window manager's close request to the program's window."""
    window = TopLevel(title)
    try:
        window.request_close()
    finally:
        window.close()
