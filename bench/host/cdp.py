"""A minimal DevTools protocol client (standard library only): a WebSocket to one page target and
Runtime.evaluate on it, enough for the benchmark to run the same page scripts in Chromium as it
runs in the real window through WebDriver."""
import base64
import json
import os
import socket
import struct
import time
import urllib.parse
import urllib.request


def active_port(user_data_dir, timeout=30, alive=lambda: True):
    """The port Chromium started with --remote-debugging-port=0 listens on, from the file it writes."""
    path = os.path.join(user_data_dir, "DevToolsActivePort")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(path) as f:
                lines = f.read().split("\n")
            if lines and lines[0].strip().isdigit():
                return int(lines[0])
        except OSError:
            pass
        if not alive():
            raise RuntimeError("Chromium exited before it listened for DevTools")
        time.sleep(0.02)
    raise RuntimeError("Chromium wrote no DevToolsActivePort")


def page_target(port, url_prefix, timeout=30):
    """The WebSocket address of the page whose URL starts with url_prefix."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5) as resp:
                for target in json.loads(resp.read()):
                    if target.get("type") == "page" and target.get("url", "").startswith(url_prefix):
                        return target["webSocketDebuggerUrl"]
        except OSError:
            pass
        time.sleep(0.05)
    raise RuntimeError(f"no page at {url_prefix} in Chromium")


class Page:
    """One page target over a WebSocket; each call waits for its own answer (bounded)."""

    def __init__(self, ws_url, timeout=30):
        parts = urllib.parse.urlsplit(ws_url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        path = parts.path + (("?" + parts.query) if parts.query else "")
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {parts.hostname}:{parts.port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise RuntimeError("DevTools closed the connection during the handshake")
            head += chunk
        status = head.split(b"\r\n", 1)[0]
        if b" 101 " not in status:
            raise RuntimeError(f"DevTools refused the WebSocket: {status!r}")
        self.buffer = head.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("DevTools closed the connection")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def _frame(self):
        """The next whole message (continuation frames joined); control frames are skipped."""
        message = b""
        while True:
            b0, b1 = self._read(2)
            length = b1 & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)  # the server never masks
            opcode = b0 & 0x0F
            if opcode == 8:
                raise RuntimeError("DevTools closed the WebSocket")
            if opcode in (9, 10):
                continue
            message += payload
            if b0 & 0x80:
                return message

    def _send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        head = bytes([0x81])
        if len(data) < 126:
            head += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def call(self, method, params=None):
        self.next_id += 1
        wanted = self.next_id
        self._send(json.dumps({"id": wanted, "method": method, "params": params or {}}))
        while True:
            reply = json.loads(self._frame())
            if reply.get("id") == wanted:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})

    def evaluate(self, body):
        """Runs a function body (as WebDriver's execute does) and answers its return value."""
        result = self.call("Runtime.evaluate", {"expression": f"(() => {{ {body} }})()",
                                                "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError(str(result["exceptionDetails"].get("exception", {}).get("description")
                                   or result["exceptionDetails"]))
        return result.get("result", {}).get("value")

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
