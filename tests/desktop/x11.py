"""What a window manager sees of the host window, through python3-xlib (Debian's python3)."""
import time

from Xlib import X, display, protocol


class TopLevel:
    """The host's toplevel window on the test display, found by its title."""

    def __init__(self, title="Varnel", timeout=15):
        self.display = display.Display()
        self._atom = self.display.intern_atom
        deadline = time.monotonic() + timeout
        self.window = None
        while self.window is None and time.monotonic() < deadline:
            self.window = self._find(title)
            if self.window is None:
                time.sleep(0.1)
        if self.window is None:
            self.display.close()
            raise AssertionError(f"no mapped window titled {title!r}")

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

    def close(self):
        self.display.close()


def request_window_close(title="Varnel"):
    """Sends the window manager's close request to the program's window."""
    window = TopLevel(title)
    try:
        window.request_close()
    finally:
        window.close()
