"""Closing the real host window under Xvfb: a window manager's close request and a termination
signal both reach the UI first, which says goodbye to the Varnel server, and the program then ends
with exit status 0.

It runs the Varnel server on the local profile's fixed port 8790 (the address the embedded UI was
built with), so it never runs beside the browser tests. From this folder:
    flock /tmp/varnel-fixed-ports.lock xvfb-run -a -s "-screen 0 1440x900x24" /usr/bin/python3 -m unittest -v close_test
"""
import json
import os
import shutil
import signal
import sqlite3
import tempfile
import time
import unittest
import urllib.request

from broker_window import StandIn
from desktop_env import BUILD, HOST, WRAPPER, host_env, read
from webdriver import Driver
from x11 import TopLevel, request_window_close

SERVER_BIN = os.path.join(BUILD, "server", "varnel-server")
SERVER = "http://127.0.0.1:8790"
SEED_USER = ("user@varnel.local", "user-pass-1")




def login():
    body = json.dumps({"email": SEED_USER[0], "password": SEED_USER[1]}).encode()
    req = urllib.request.Request(SERVER + "/api/auth/login", data=body, method="POST",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=15) as resp:
        return json.loads(resp.read())


class ClosingTheWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for path in (HOST, SERVER_BIN):
            if not os.access(path, os.X_OK):
                raise RuntimeError(f"{path} is not built")
        if '"/index.html"' not in read(os.path.join(BUILD, "host", "generated", "embedded_ui.cpp")):
            raise RuntimeError("the host was built without ui/dist; build the UI before the host")
        cls.tmp = tempfile.mkdtemp(prefix="varnel-desktop-close-")
        cls.server = None
        cls.driver = None
        try:
            cls.server_data = os.path.join(cls.tmp, "server")
            os.makedirs(cls.server_data)
            cls.server = StandIn("varnel-server", [
                SERVER_BIN, "--port", "8790", "--data", cls.server_data, "--dev", "--dev-fast-hash",
                "--admin-password", "admin-pass-1", "--user-password", SEED_USER[1],
                "--demo-password", "demo-pass-1"], os.path.join(cls.tmp, "server.log"))
            cls.server.wait_listening()
            env = host_env(cls.tmp)
            cls.env = env
            cls.driver = Driver(env, os.path.join(cls.tmp, "webdriver.log"))
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.stop()
        if cls.server:
            cls.server.stop()
        if os.environ.get("VARNEL_KEEP_DESKTOP_TMP"):
            print("desktop test files kept in", cls.tmp)
        else:
            shutil.rmtree(cls.tmp, ignore_errors=True)

    def presence_of(self, user_id):
        """The devices the server counts as online for the user, read from its database."""
        db = sqlite3.connect(f"file:{os.path.join(self.server_data, 'varnel.db')}?mode=ro", uri=True, timeout=10)
        try:
            return {row[0] for row in db.execute("SELECT fingerprint FROM presence WHERE user_id = ?", (user_id,))}
        finally:
            db.close()

    def open_signed_in(self):
        """A window with the seeded user signed in, whose device the server counts as online."""
        session = self.driver.session(WRAPPER, ["--automation"])
        self.addCleanup(session.delete)
        self.assertTrue(session.wait_for("return document.readyState === 'complete' && !!window.__VARNEL_HOST__", 30))
        answer = login()
        session.execute("localStorage.setItem('varnel_jwt', arguments[0]);"
                        "localStorage.setItem('varnel_user', JSON.stringify(arguments[1]));"
                        "window.__varnelBeforeReload = true;"
                        "setTimeout(() => location.reload(), 0);", answer["token"], answer["user"])
        # Only the reloaded page counts (the old one may still answer the first polls). The device
        # id exists once the first presence beat is sent; the close handler registers long before,
        # as soon as its module (started with the page) has loaded.
        device = session.wait_for(
            "return !window.__varnelBeforeReload && document.readyState === 'complete'"
            " && !!window.__VARNEL_HOST__ && localStorage.getItem('varnel_device_id');", 30)
        self.assertTrue(device, "the page did not come back signed in")
        user_id = answer["user"]["id"]
        deadline = time.monotonic() + 20
        while device not in self.presence_of(user_id) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn(device, self.presence_of(user_id), "no presence beat arrived")
        return device, user_id

    def wait_exit(self, before):
        deadline = time.monotonic() + 20
        while read(self.env["VARNEL_EXIT_LOG"]) == before and time.monotonic() < deadline:
            time.sleep(0.1)
        return read(self.env["VARNEL_EXIT_LOG"])[len(before):].strip()

    def test_window_manager_close_says_goodbye_and_exits_0(self):
        device, user_id = self.open_signed_in()
        before = read(self.env["VARNEL_EXIT_LOG"])
        request_window_close()
        self.assertEqual(self.wait_exit(before), "0")
        self.assertNotIn(device, self.presence_of(user_id))

    def test_termination_signal_says_goodbye_and_exits_0(self):
        device, user_id = self.open_signed_in()
        before = read(self.env["VARNEL_EXIT_LOG"])
        window = TopLevel()
        try:
            pid = window.pid()
        finally:
            window.close()
        self.assertIsNotNone(pid)
        os.kill(pid, signal.SIGTERM)
        self.assertEqual(self.wait_exit(before), "0")
        self.assertNotIn(device, self.presence_of(user_id))


if __name__ == "__main__":
    unittest.main(verbosity=2)
