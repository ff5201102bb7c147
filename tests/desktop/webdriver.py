"""A minimal W3C WebDriver client (standard library only) for WebKitWebDriver."""
import json
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]



def stop_process(proc):
    """Asks a child to end, and kills it when it does not within 10 s."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()

class WebDriverError(Exception):
    pass


class Driver:
    """Starts WebKitWebDriver on a free loopback port and stops it again."""

    def __init__(self, env, log_path):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                if self.request("GET", "/status").get("ready"):
                    return
            except (OSError, WebDriverError):
                pass
            if self.proc.poll() is not None:
                raise WebDriverError("WebKitWebDriver exited")
            time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver did not become ready")

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace")) from None

    def session(self, binary, args):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        value = self.request("POST", "/session", caps, timeout=90)
        return Session(self, value["sessionId"])

    def stop(self):
        stop_process(self.proc)
        self.log.close()


class Session:
    def __init__(self, driver, sid):
        self.driver = driver
        self.sid = sid

    def _call(self, method, path, body=None):
        return self.driver.request(method, f"/session/{self.sid}{path}", body)

    def url(self):
        return self._call("GET", "/url")

    def title(self):
        return self._call("GET", "/title")

    def window_handles(self):
        return self._call("GET", "/window/handles")

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs a script whose last argument is the completion callback."""
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)})

    def find_css(self, selector):
        value = self._call("POST", "/element", {"using": "css selector", "value": selector})
        return next(iter(value.values()))

    def click(self, element):
        return self._call("POST", f"/element/{element}/click", {})

    def wait_for(self, script, timeout=15, *args):
        """Polls a script until it answers something truthy; bounded by timeout seconds."""
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            try:
                value = self.execute(script, *args)
            except WebDriverError as e:
                # A page that reloads while the script runs answers "no such frame"; poll again.
                if "no such frame" not in str(e) and "unload" not in str(e):
                    raise
                value = None
            if value:
                return value
            time.sleep(0.1)
        return value

    def delete(self):
        try:
            self.driver.request("DELETE", f"/session/{self.sid}", timeout=30)
        except (OSError, WebDriverError):
            pass
