"""The real host window under Xvfb beside the real Varnel server and broker simulator, on the local
profile's fixed loopback ports (the addresses the embedded UI was built with), and the steps of the
page the window tests share: finding and clicking through WebDriver, signing in, the broker login.

It binds 8790 and 8791, so its tests never run beside the browser tests.
"""
import html
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from desktop_env import BUILD, HOST, WRAPPER, host_env, read
from webdriver import Driver, stop_process

SERVER_BIN = os.path.join(BUILD, "server", "varnel-server")
BROKER_BIN = os.path.join(BUILD, "brokersim", "varnel-brokersim")

# The local profile's addresses, compiled into the UI.
SERVER_PORT = 8790
BROKER_PORT = 8791
SERVER = f"http://127.0.0.1:{SERVER_PORT}"
BROKER = f"http://127.0.0.1:{BROKER_PORT}"
SEED_USER = ("user@varnel.local", "user-pass-1")

# Ids of the simulator's seeded "alice" login.
ALICE_ACCOUNTS = {"CR100001", "VRTC200001"}




def http(method, url, form=None, timeout=15):
    data = None if form is None else urllib.parse.urlencode(form).encode()
    req = urllib.request.Request(url, data=data, method=method)
    if data is not None:
        req.add_header("Content-Type", "application/x-www-form-urlencoded")
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            return resp.status, resp.headers, resp.read().decode("utf-8")
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read().decode("utf-8", errors="replace")


class StandIn:
    """One of the two stand-in servers, started on a fixed port and stopped again."""

    def __init__(self, name, argv, log_path):
        self.name = name
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=self.log)
        self.out = []
        self.ready = threading.Event()
        # Drains standard output for the whole run so the child never blocks on a full pipe.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for line in iter(self.proc.stdout.readline, b""):
            text = line.decode(errors="replace")
            self.out.append(text)
            if " listening on 127.0.0.1:" in text:
                self.ready.set()
        self.ready.set()

    def wait_listening(self, timeout=20):
        self.ready.wait(timeout)
        if self.proc.poll() is not None or not any(" listening on " in l for l in self.out):
            raise RuntimeError(f"{self.name} did not start (is the port taken?): {''.join(self.out)}"
                               f" exit={self.proc.poll()}")

    def stop(self):
        stop_process(self.proc)
        self.log.close()


class BrokerWindow(unittest.TestCase):
    """The host window with both stand-ins running, signed in to nothing yet; subclasses hold the tests."""

    tmp_prefix = "varnel-desktop-broker-"
    # The time zone the window runs in (TZ); None keeps the test's own.
    host_time_zone = None

    @classmethod
    def setUpClass(cls):
        for path in (HOST, SERVER_BIN, BROKER_BIN):
            if not os.access(path, os.X_OK):
                raise RuntimeError(f"{path} is not built")
        embedded = read(os.path.join(BUILD, "host", "generated", "embedded_ui.cpp"))
        if '"/index.html"' not in embedded:
            raise RuntimeError("the host was built without ui/dist; build the UI before the host")
        cls.tmp = tempfile.mkdtemp(prefix=cls.tmp_prefix)
        cls.standins = []
        cls.driver = None
        cls.session = None
        try:
            cls._start(cls.tmp)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def _start(cls, tmp):
        server_data = os.path.join(tmp, "server")
        os.makedirs(server_data)
        server = StandIn("varnel-server", [
            SERVER_BIN, "--port", str(SERVER_PORT), "--data", server_data, "--dev",
            "--admin-password", "admin-pass-1", "--user-password", SEED_USER[1],
            "--demo-password", "demo-pass-1",
            "--broker-rest", f"http://127.0.0.1:{BROKER_PORT}"], os.path.join(tmp, "server.log"))
        cls.standins.append(server)
        broker = StandIn("varnel-brokersim", [
            BROKER_BIN, "--port", str(BROKER_PORT), "--control", "--tick-ms", "250", "--seed", "7"],
            os.path.join(tmp, "brokersim.log"))
        cls.standins.append(broker)
        server.wait_listening()
        broker.wait_listening()

        env = host_env(tmp)
        if cls.host_time_zone:
            env["TZ"] = cls.host_time_zone
        cls.env = env
        cls.driver = Driver(env, os.path.join(tmp, "webdriver.log"))
        cls.session = cls.driver.session(WRAPPER, ["--automation"])
        if not cls.session.wait_for("return document.readyState === 'complete' && !!window.__VARNEL_HOST__", 30):
            raise RuntimeError("the page did not load")

    @classmethod
    def tearDownClass(cls):
        if cls.session:
            cls.session.delete()
        if cls.driver:
            cls.driver.stop()
        for standin in reversed(cls.standins):
            standin.stop()
        if os.environ.get("VARNEL_KEEP_DESKTOP_TMP"):
            print("desktop test files kept in", cls.tmp)
        else:
            shutil.rmtree(cls.tmp, ignore_errors=True)

    # --- the page, through WebDriver ---

    def find(self, xpath, timeout=20):
        """The first element matching the XPath, waiting for it to appear (bounded)."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.session._call("POST", "/elements", {"using": "xpath", "value": xpath})
            if found:
                return next(iter(found[0].values()))
            if time.monotonic() > deadline:
                self.fail(f"nothing matches {xpath}; the page shows: {self.page_text()[:1500]}")
            time.sleep(0.1)

    def type_into(self, element, text):
        self.session._call("POST", f"/element/{element}/value", {"text": text})

    def click(self, xpath):
        self.session.click(self.find(xpath))

    def page_text(self):
        return self.session.execute("return document.body ? document.body.innerText : '';") or ""

    def wait_text(self, predicate, what, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            text = self.page_text()
            if predicate(text):
                return text
            if time.monotonic() > deadline:
                self.fail(f"{what} did not show; the page shows: {text[:1500]}\n{self.request_logs()}")
            time.sleep(0.2)

    def request_logs(self):
        """The last requests each stand-in saw, to tell a refused call from one never made."""
        tails = []
        for name in ("server", "brokersim"):
            lines = read(os.path.join(self.tmp, name + ".log")).splitlines()
            tails.append(f"last requests of the {name}:\n  " + "\n  ".join(lines[-12:]))
        return "\n".join(tails)

    def opened_oauth_urls(self):
        return [line for line in read(self.env["VARNEL_TEST_URL_LOG"]).splitlines() if "/oauth2/auth?" in line]

    # --- the flow ---

    def sign_in_to_varnel(self):
        email = self.find("//input[@id=//label[normalize-space()='Email']/@for]")
        self.type_into(email, SEED_USER[0])
        self.type_into(self.find("//input[@id=//label[normalize-space()='Password']/@for]"), SEED_USER[1])
        self.click("//button[@type='submit' and normalize-space()='Sign in']")
        text = self.wait_text(lambda t: "Terms and Conditions" in t or "Connect your Deriv account" in t,
                              "the terms or the Deriv connect veil")
        if "Connect your Deriv account" not in text:
            self.click("//label[contains(normalize-space(), 'I have read and accept the Terms and Conditions.')]/input")
            self.click("//button[normalize-space()='Proceed' and not(@disabled)]")
        self.wait_text(lambda t: "Connect your Deriv account" in t, "the Deriv connect veil")

    def relay_target(self, relay_url):
        """The address the relay page sends the browser on to: the argument of its location.replace."""
        status, headers, body = http("GET", relay_url)
        self.assertEqual(status, 200, body)
        self.assertTrue(headers.get("Content-Type", "").startswith("text/html"), headers)
        script = re.search(r"window\.location\.replace\((\"(?:[^\"\\]|\\.)*\")\)", body)
        self.assertIsNotNone(script, body)
        target = json.loads(script.group(1))
        # The fallback link for a browser that does not run the script leads to the same place.
        link = re.search(r'<a id="open" href="([^"]*)"', body)
        self.assertIsNotNone(link, body)
        self.assertEqual(html.unescape(link.group(1)), target)
        return target

    def connect_broker(self, login="alice"):
        """The whole broker login, quickly: sign in, "Login with Deriv", the approval as `login` on the
        simulator, the relay page and the second start that hands its deep link to the window."""
        self.sign_in_to_varnel()
        before = len(self.opened_oauth_urls())
        self.click("//button[normalize-space()='Login with Deriv']")
        deadline = time.monotonic() + 10
        while len(self.opened_oauth_urls()) == before and time.monotonic() < deadline:
            time.sleep(0.1)
        opened = self.opened_oauth_urls()
        self.assertGreater(len(opened), before, "the window never opened the broker's sign-in page")
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(opened[-1]).query))
        status, _, body = http("POST", f"{BROKER}/oauth2/auth/approve", {**query, "login": login, "decision": "approve"})
        self.assertEqual(status, 200, body)
        target = self.relay_target(json.loads(body)["redirect_to"])
        second = subprocess.run([HOST, target], env=self.env, capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        self.wait_text(lambda t: "Deriv connected" in t and re.search(r"Demo ·\s*\$", t),
                       "the broker session (\"Deriv connected\" and the Demo balance)", timeout=40)
