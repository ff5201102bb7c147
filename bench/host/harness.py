"""What the host benchmarks share: reading a process tree's start time, memory and CPU from /proc,
the two stand-ins on the local profile's ports, the signed-in demo user, and the steps that bring the
page to the trade screen with two markets streaming, written as page scripts so that the real window
(through WebDriver) and Chromium (through the DevTools protocol) run exactly the same ones.

The UI has the stand-ins' loopback addresses compiled in (8790 and 8791). run.sh starts the
benchmark in a network namespace of its own, so those ports are private to it and it never holds
the fixed-ports lock; without one it runs under that lock.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
from broker_window import StandIn  # noqa: E402
from desktop_env import host_env  # noqa: E402,F401  (harness.host_env for the benchmarks)
from webdriver import stop_process  # noqa: E402

BUILD = os.environ.get("VARNEL_BUILD_DIR", os.path.join(ROOT, "build"))
HOST = os.path.join(BUILD, "host", "varnel")
SERVER_BIN = os.path.join(BUILD, "server", "varnel-server")
BROKER_BIN = os.path.join(BUILD, "brokersim", "varnel-brokersim")
WRAPPER = os.path.join(ROOT, "tests", "desktop", "host_wrapper.sh")
SERVER_PORT, BROKER_PORT = 8790, 8791
SERVER = f"http://127.0.0.1:{SERVER_PORT}"
DEMO_USER = ("demo@varnel.local", "demo-pass-1")
# The markets the trade screen streams: a session runs on the first (one the demo account may trade),
# the second is the one shown.
FIRST_MARKET, SECOND_MARKET = "Boom 500", "Crash 500"
TICKS = os.sysconf("SC_CLK_TCK")
DARK_BACKGROUND = (0x0B, 0x0E, 0x13)  # the default theme's --bg, when the style sheets do not say
WINDOW_ORIGIN = "varnel-app://app"  # the origin of the page the host serves


# --- /proc ---

def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    return text[text.rindex(")") + 2:].split()  # fields from the state on


def boot_time():
    with open("/proc/stat") as f:
        for line in f:
            if line.startswith("btime"):
                return int(line.split()[1])
    raise RuntimeError("no btime")


def process_start_ms(pid):
    """Wall-clock start of a process in ms since the epoch (to a clock tick, 10 ms)."""
    return (boot_time() + int(stat_fields(pid)[19]) / TICKS) * 1000.0


def family(pid):
    """The process and all its descendants."""
    out = [pid]
    i = 0
    while i < len(out):
        p = out[i]
        i += 1
        try:
            with open(f"/proc/{p}/task/{p}/children") as f:
                out.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def cpu_ticks(pids):
    total = 0
    for p in pids:
        try:
            fields = stat_fields(p)
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def exe_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return ""


def find_exe(root_pid, path, timeout=10):
    """The first process under root_pid running `path`, waiting for it (bounded)."""
    real = os.path.realpath(path)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for p in family(root_pid):
            if exe_of(p) == real:
                return p
        time.sleep(0.02)
    return None


def wait_gone(pids, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and any(_exists(p) for p in pids):
        time.sleep(0.05)


def _exists(pid):
    """Running (a zombie waiting for its parent counts as gone)."""
    try:
        return stat_fields(pid)[0] != "Z"
    except OSError:
        return False


def kill_tree(pids):
    """Ends what is left of a process tree (TERM, then KILL after 5 s)."""
    for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
        alive = [p for p in pids if _exists(p)]
        if not alive:
            return
        for p in alive:
            try:
                os.kill(p, sig)
            except OSError:
                pass
        wait_gone(alive, wait)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


# --- the stand-ins ---

def start_standins(tmp, cors_origin=None):
    """The Varnel server and the broker simulator on the local profile's ports; returns both."""
    for path in (SERVER_BIN, BROKER_BIN):
        if not os.access(path, os.X_OK):
            raise RuntimeError(f"{path} is not built")
    data = os.path.join(tmp, "server-data")
    os.makedirs(data, exist_ok=True)
    argv = [SERVER_BIN, "--port", str(SERVER_PORT), "--data", data, "--dev",
            "--admin-password", "admin-pass-1", "--user-password", "user-pass-1",
            "--demo-password", DEMO_USER[1], "--broker-rest", f"http://127.0.0.1:{BROKER_PORT}"]
    if cors_origin:
        # Naming an origin replaces the server's list, so the window's own goes in again.
        argv += ["--cors-origin", WINDOW_ORIGIN, "--cors-origin", cors_origin]
    started = []
    try:
        started.append(StandIn("varnel-server", argv, os.path.join(tmp, "server.log")))
        started.append(StandIn("varnel-brokersim", [
            BROKER_BIN, "--port", str(BROKER_PORT), "--control", "--tick-ms", "250", "--seed", "7"],
            os.path.join(tmp, "brokersim.log")))
        for s in started:
            s.wait_listening()
    except BaseException:
        for s in reversed(started):
            s.stop()
        raise
    return started


def api(method, path, body=None, token=None, timeout=15):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(SERVER + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    if token:
        req.add_header("Authorization", f"Bearer {token}")
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            return json.loads(resp.read() or b"{}")
    except urllib.error.HTTPError as e:
        raise RuntimeError(f"{method} {path}: {e.code} {e.read().decode(errors='replace')}") from None


def demo_session():
    """The demo-role user signed in with the terms accepted (it trades on the simulated market)."""
    session = api("POST", "/api/auth/login", {"email": DEMO_USER[0], "password": DEMO_USER[1]})
    doc = api("GET", "/api/documents?key=terms", token=session["token"])
    api("POST", "/api/documents/accept", {"version": doc["version"]}, token=session["token"])
    return session


# --- the page, as scripts both sides run ---

def store_session_script(session):
    """Stores the session the way the sign-in screen does, turns the community invitation down, and
    reloads so the application starts signed in."""
    return ("localStorage.setItem('varnel_jwt', %s);"
            "localStorage.setItem('varnel_user', %s);"
            "localStorage.setItem('varnel_tg_nudge', 'never');"
            "setTimeout(() => location.reload(), 0); return true;"
            % (json.dumps(session["token"]), json.dumps(json.dumps(session["user"]))))


PAINT = ("const e = performance.getEntriesByType('paint')"
         ".find((x) => x.name === 'first-contentful-paint') ||"
         " performance.getEntriesByType('paint').find((x) => x.name === 'first-paint');"
         "return e ? performance.timeOrigin + e.startTime : null;")

NAV = "return !!document.querySelector(\"nav[aria-label='Main navigation'] button[data-nav='dashboard']\");"

# Page helpers the steps below share; defined once per page (idempotent).
HELPERS = r"""
window.__bench = window.__bench || {
  demoPill() {
    return [...document.querySelectorAll('.topbar button')].find((b) => b.textContent.trim().startsWith('Demo'));
  },
  tabs() {
    return [...document.querySelectorAll("[role=tablist][aria-label=Markets] [role=tab]")];
  },
  tab(name) { return this.tabs().find((t) => t.textContent.trim().endsWith(name)); },
  price() {
    const p = document.querySelector("[data-testid='preview-price']");
    return p ? p.textContent.trim() : '';
  },
  card() { return document.querySelector("[data-testid='place-trades']"); },
  button(root, text) {
    return [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
  },
  setField(label, value) {
    const l = [...this.card().querySelectorAll('label')].find((x) => x.textContent.trim() === label);
    const input = l && document.getElementById(l.htmlFor);
    if (!input) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return input.value === value;
  },
  liveTrades() { return document.querySelectorAll(".trade-list-row[data-live='true']").length; },
};
return true;
"""


def click_script(selector_js):
    return HELPERS.replace("return true;", "") + f"const el = {selector_js}; if (!el) return false; el.click(); return true;"


def js(body):
    return HELPERS.replace("return true;", "") + body


class PageSteps:
    """Brings a page (anything with evaluate(script) answering the script's return value) from the
    signed-in dashboard to the trade screen with two markets streaming: a one-trade session on the
    first market keeps its ticks watched while the second market's chart and price stream."""

    def __init__(self, evaluate):
        self.evaluate = evaluate

    def wait(self, script, what, timeout=30):
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(script)
            except Exception:  # a page between two documents answers errors; poll again
                value = None
            if value:
                return value
            time.sleep(0.1)
        raise RuntimeError(f"{what} did not happen within {timeout} s"
                           f" (page: {str(self.text())[-1500:]!r})")

    def text(self):
        try:
            return self.evaluate("return document.body ? document.body.innerText : '';")
        except Exception as e:
            return f"<{e}>"

    def dashboard(self):
        self.wait(NAV, "the dashboard")

    def trade_screen_two_markets(self):
        self.wait(click_script("document.querySelector(\"nav[aria-label='Main navigation'] button[data-nav='trade']\")"),
                  "the trade screen's navigation button")
        self.wait(click_script("__bench.demoPill()"), "the Demo pill")
        self.wait(js("const b = __bench.demoPill(); return !!b && b.getAttribute('aria-pressed') === 'true';"),
                  "the Demo account chosen")
        first, second = json.dumps(FIRST_MARKET), json.dumps(SECOND_MARKET)
        self.wait(click_script(f"__bench.tab({first})"), f"the tab of {FIRST_MARKET}")
        self.wait(js("const p = __bench.price(); return p !== '' && p !== '—';"), "a price of the first market")
        # A session of one small trade on the first market, with a far target, so its ticks stay
        # watched after the second market is chosen.
        self.wait(click_script("__bench.button(__bench.card(), '0.25')"), "the 0.25 lot preset")
        self.wait(click_script("__bench.button(__bench.card(), '0.10')"), "the 0.10 lot preset")
        self.wait(js("return __bench.setField('Number of trades', '1');"), "one trade")
        self.wait(js("return __bench.setField('Stop when profit reaches ($)', '500');"), "a far target")
        self.wait(click_script("__bench.card().querySelector('button.btn-buy:not([disabled])')"), "the Buy button")
        self.wait(js("return __bench.liveTrades() === 1;"), "the live trade")
        self.wait(click_script(f"__bench.tab({second})"), f"the tab of {SECOND_MARKET}")
        self.wait(js(f"return __bench.tab({second}).getAttribute('aria-selected') === 'true'"
                     " && __bench.price() !== '' && __bench.price() !== '—';"), f"a price of {SECOND_MARKET}")
        return FIRST_MARKET, SECOND_MARKET

    def streaming(self):
        """Whether both markets still stream: the first market's trade is live and the price moves."""
        return self.evaluate(js(
            "return {active: __bench.tabs().filter((t) => /Active/.test(t.textContent)).length,"
            " price: __bench.price()};"))


def remove(path):
    shutil.rmtree(path, ignore_errors=True)


# --- the UI the host embeds, for Chromium ---

def embedded_ui(build, out_dir):
    """Writes the files the host executable of `build` embeds (Brotli-compressed by the build) into
    out_dir, so Chromium loads exactly the UI the window shows; answers the number of files."""
    import ctypes
    import re
    generated = os.path.join(build, "host", "generated")
    with open(os.path.join(generated, "embedded_ui.cpp"), encoding="utf-8") as f:
        source = f.read()
    entries = re.findall(r'\{"(/[^"]*)", "[^"]*", varnel_ui_blob \+ (\d+), (\d+), (\d+)\}', source)
    if not any(path == "/index.html" for path, *_ in entries):
        raise RuntimeError("the host was built without the UI")
    blob_path = re.search(r'\.incbin \\"([^\\"]+)\\"', source).group(1)
    with open(blob_path, "rb") as f:
        blob = f.read()
    brotli = ctypes.CDLL("libbrotlidec.so.1")
    brotli.BrotliDecoderDecompress.argtypes = [ctypes.c_size_t, ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t),
                                               ctypes.c_char_p]
    for path, offset, size, original in entries:
        offset, size, original = int(offset), int(size), int(original)
        out = ctypes.create_string_buffer(max(original, 1))
        out_size = ctypes.c_size_t(original)
        if brotli.BrotliDecoderDecompress(size, blob[offset:offset + size], ctypes.byref(out_size), out) != 1 \
                or out_size.value != original:
            raise RuntimeError(f"cannot decompress the embedded {path}")
        target = os.path.join(out_dir, path.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(out.raw[:original])
    return len(entries)


class StaticSite:
    """A folder served on a free loopback port (threaded; quiet)."""

    def __init__(self, folder):
        import functools
        import http.server

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        Quiet.extensions_map = {**Quiet.extensions_map, ".js": "text/javascript", ".woff2": "font/woff2",
                                ".woff": "font/woff", ".wav": "audio/wav", ".mp3": "audio/mpeg"}
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
        self.origin = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# --- the screen ---

class ScreenWatch:
    """Samples the Xvfb screen every ~20 ms from a start time until the window has shown the dark
    theme background for a moment (bounded by BENCH_SCREEN_SECONDS, default 30, for a loaded
    machine): when a top-level window is first mapped, when its pixels first show the dark
    background, and whether any sample of a mapped window was light. Needs python3-xlib; answers
    None where it cannot tell."""

    def __init__(self, theme=None, seconds=float(os.environ.get("BENCH_SCREEN_SECONDS", "30")), every=0.02):
        self.theme = theme or DARK_BACKGROUND
        self.seconds, self.every = seconds, every
        self.mapped_ms = self.dark_ms = None
        self.light_samples = 0
        self.light_ms = None
        self.samples = 0
        self.thread = None
        self.error = None

    def start(self):
        """Starts sampling; times are wall-clock ms since the epoch until relative_to() is called."""
        self.t0_ms = 0.0
        self.geometry = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def join(self):
        if self.thread:
            self.thread.join(self.seconds + 5)

    def _run(self):
        try:
            from Xlib import X, display
        except ImportError:
            self.error = "python3-xlib is missing"
            return
        try:
            d = display.Display()
        except Exception as e:  # no display
            self.error = str(e)
            return
        root = d.screen().root
        end = time.monotonic() + self.seconds
        try:
            while time.monotonic() < end:
                now_ms = time.time() * 1000.0 - self.t0_ms
                window = None
                for child in root.query_tree().children:
                    try:
                        a = child.get_attributes()
                        g = child.get_geometry()
                    except Exception:
                        continue
                    if a.map_state == X.IsViewable and g.width >= 200 and g.height >= 200:
                        window = (g.x, g.y, g.width, g.height)
                        self.geometry = window
                        break
                if window is not None:
                    self.mapped_ms = self.mapped_ms if self.mapped_ms is not None else now_ms
                    self.samples += 1
                    tone = self._tone(root, window, X)
                    if tone == "themed" and self.dark_ms is None:
                        self.dark_ms = now_ms
                    elif tone == "light":
                        self.light_samples += 1
                        if self.light_ms is None:
                            self.light_ms = now_ms
                            self._keep_picture(root, window, X)
                    if self.dark_ms is not None and now_ms > self.dark_ms + 300:
                        break
                time.sleep(self.every)
        finally:
            d.close()

    def relative_to(self, start_ms):
        """The times, in ms after start_ms: (mapped, dark background, first light frame)."""
        def rel(t):
            return None if t is None else t - start_ms
        return rel(self.mapped_ms), rel(self.dark_ms), rel(self.light_ms)

    @staticmethod
    def _keep_picture(root, window, X):
        """With BENCH_SCREEN_SHOTS naming a folder, the window's first light frame goes there (PPM)."""
        folder = os.environ.get("BENCH_SCREEN_SHOTS")
        if not folder:
            return
        x, y, w, h = window
        try:
            raw = root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data
        except Exception:
            return
        os.makedirs(folder, exist_ok=True)
        rgb = bytearray(w * h * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]
        path = os.path.join(folder, "light-frame-%d.ppm" % int(time.time() * 1000))
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (w, h) + bytes(rgb))

    def _tone(self, root, window, X):
        """"themed" when most of five background points (near the corners and the middle of the
        window's lower edge, away from text) show the theme background, "light" when most are
        light, else None (an unpainted black window, content)."""
        x, y, w, h = window
        points = [(x + 4, y + 4), (x + w - 5, y + 4), (x + 4, y + h - 5), (x + w - 5, y + h - 5),
                  (x + w // 2, y + h - 5)]
        themed = light = 0
        for px, py in points:
            try:
                raw = root.get_image(px, py, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
            except Exception:
                continue
            rgb = (raw[2], raw[1], raw[0])
            themed += all(abs(c - t) <= 6 for c, t in zip(rgb, self.theme))
            light += 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2] > 170
        return "themed" if themed >= 3 else "light" if light >= 3 else None


def theme_background(ui_dir):
    """The dark theme's background colour from the UI's style sheets, as (r, g, b)."""
    import re
    for folder, _, files in os.walk(ui_dir):
        for name in sorted(files):
            if name.endswith(".css"):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    found = re.search(r"data-theme=\"?dark\"?\]\s*\{[^}]*?--bg:\s*#([0-9a-fA-F]{6})", f.read())
                if found:
                    return tuple(int(found.group(1)[i:i + 2], 16) for i in (0, 2, 4))
    return DARK_BACKGROUND
