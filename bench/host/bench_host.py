"""The real window against Chromium in app mode, on the same machine under Xvfb in one run, both
loading the same UI (the files the host executable embeds; Chromium gets them from loopback):

- first paint after process start (performance's first-contentful-paint, timeOrigin + startTime
  minus the process start from /proc, the same formula on both sides), over BENCH_STARTS starts of
  each, alternating, each on a fresh profile; and, from the screen, when a window was first mapped
  and first showed the dark theme background, and whether any frame of it was light;
- peak PSS of the process tree (host + WebKit processes; Chromium's browser and its children) with
  the demo user's trade screen streaming two markets;
- idle CPU of the tree over BENCH_IDLE_SECONDS on the dashboard and on that trade screen;
- the stripped executable's size.

Each figure is printed beside the first build's figure (the anchor) and the goal. Run through
run.sh, which gives the run a network namespace of its own (see harness.py).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import cdp
import harness
from harness import (HOST, PAINT, PageSteps, ScreenWatch, family, find_exe, kill_tree, load_average,
                     process_start_ms, pss_kib, TICKS)
from webdriver import Driver

IDLE_SECONDS = int(os.environ.get("BENCH_IDLE_SECONDS", "60"))
STARTS = int(os.environ.get("BENCH_STARTS", "3"))
THEME = []  # the dark theme's background, read from the embedded style sheets
SIGNIN_SECONDS = 5  # sampling of the sign-in screen after each first paint
PEAK_SECONDS = 15  # sampling on the trade screen before the idle window (which samples too)
CHROMIUM = os.environ.get("BENCH_CHROMIUM", "chromium")
# The rules' flags for Debian's Chromium, less --headless: app mode draws a window on Xvfb, as the
# host does.
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--password-store=basic", "--remote-debugging-port=0"]


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else None


class Sample:
    """What one side measured."""

    def __init__(self, name):
        self.name = name
        self.paints, self.mapped, self.dark = [], [], []
        self.light = 0
        self.peak_kib = None
        self.signin_peaks = []
        self.idle_signin = None
        self.first_light = None
        self.idle_dashboard = self.idle_trade = None
        self.notes = []


class HostSide:
    """The real window, started by WebKitWebDriver through the tests' wrapper, on a fresh HOME."""

    def __init__(self, tmp):
        self.tmp = os.path.join(tmp, "host")
        os.makedirs(self.tmp)
        self.env = harness.host_env(self.tmp)
        self.driver = Driver(self.env, os.path.join(tmp, "webdriver.log"))
        self.session = None
        self.pid = None

    def fresh_profile(self):
        for name in ("HOME", "XDG_RUNTIME_DIR"):
            shutil.rmtree(self.env[name], ignore_errors=True)
        harness.host_env(self.tmp)  # recreates the folders

    def start(self):
        self.fresh_profile()
        self.session = self.driver.session(harness.WRAPPER, ["--automation"])
        self.pid = find_exe(self.driver.proc.pid, HOST)
        if self.pid is None:
            raise RuntimeError("the host process was not found under WebKitWebDriver")
        return self.pid

    def evaluate(self, script):
        return self.session.execute(script)

    def first_paint(self):
        return self.session.wait_for(PAINT, 20)

    def stop(self):
        pids = family(self.pid) if self.pid else []
        if self.session:
            self.session.delete()
        kill_tree(pids)
        self.session, self.pid = None, None

    def close(self):
        if self.session or self.pid:
            self.stop()
        # The tests' wrapper outlives the host for a moment and writes into the folder; it goes first.
        pids = family(self.driver.proc.pid)
        self.driver.stop()
        kill_tree(pids)


class ChromiumSide:
    """Chromium in app mode on the served UI, on a fresh --user-data-dir, driven over DevTools."""

    def __init__(self, tmp, origin):
        self.tmp, self.origin = tmp, origin
        self.proc = self.page = self.profile = None
        self.window_size = None

    def start(self):
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=self.tmp)
        argv = [CHROMIUM, f"--app={self.origin}/", f"--user-data-dir={self.profile}", *CHROMIUM_FLAGS]
        if self.window_size:
            argv.append("--window-size=%d,%d" % self.window_size)
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.tmp, "chromium.log"), "ab"))
        pid = self.proc.pid
        port = cdp.active_port(self.profile, 30, alive=lambda: self.proc.poll() is None)
        self.page = cdp.Page(cdp.page_target(port, self.origin))
        return pid

    def evaluate(self, script):
        return self.page.evaluate(script)

    def first_paint(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            value = self.page.evaluate(PAINT)
            if value:
                return value
            time.sleep(0.1)
        return None

    def stop(self):
        pids = family(self.proc.pid) if self.proc else []
        if self.page:
            self.page.close()
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        kill_tree(pids)
        if self.profile:
            shutil.rmtree(self.profile, ignore_errors=True)
        self.proc = self.page = self.profile = None

    def close(self):
        if self.proc:
            self.stop()


def one_start(side, sample, idle=False):
    """One start to first paint, the screen watched; then the sign-in screen's peak PSS over a few
    seconds, and with `idle` its idle CPU."""
    watch = ScreenWatch(THEME[0] if THEME else None)
    watch.start()
    try:
        pid = side.start()
        started = process_start_ms(pid)
        paint = side.first_paint()
        watch.join()
        if paint:
            sample.paints.append(paint - started)
        else:
            sample.notes.append("a start reported no first paint")
        mapped, dark, _ = watch.relative_to(started)
        if watch.error:
            sample.notes.append(f"screen not watched: {watch.error}")
        if mapped is not None:
            sample.mapped.append(mapped)
        if dark is not None:
            sample.dark.append(dark)
        sample.light += watch.light_samples
        light = watch.relative_to(started)[2]
        if light is not None and (sample.first_light is None or light < sample.first_light):
            sample.first_light = light
        _, peak = watch_tree(pid, SIGNIN_SECONDS, every=0.25)
        if idle:
            sample.idle_signin, idle_peak = watch_tree(pid, IDLE_SECONDS)
            peak = max(peak, idle_peak)
        sample.signin_peaks.append(peak)
        return watch.geometry
    finally:
        side.stop()
        time.sleep(0.5)


def watch_tree(pid, seconds, every=1.0):
    """CPU (% of one core) and peak PSS (KiB) of the tree over `seconds`; processes that appear in
    the window count from when they are first seen."""
    seen = {p: harness.cpu_ticks([p]) for p in family(pid)}
    used, peak = 0, 0
    t0 = time.monotonic()
    deadline = t0 + seconds
    while True:
        time.sleep(max(0.0, min(every, deadline - time.monotonic())))
        pids = family(pid)
        peak = max(peak, pss_kib(pids))
        for p in pids:
            now = harness.cpu_ticks([p])
            used += now - seen.get(p, now)
            seen[p] = now
        if time.monotonic() >= deadline:
            break
    return 100.0 * used / TICKS / (time.monotonic() - t0), peak


def streaming_run(side, sample, session):
    """Signs the demo user in; idle CPU on the dashboard; the trade screen with two markets; its
    peak PSS and idle CPU."""
    pid = side.start()
    try:
        steps = PageSteps(side.evaluate)
        # The page itself, not the empty document a new window holds before it (no storage there).
        steps.wait("return document.readyState === 'complete' && !!document.getElementById('root');", "the page", 30)
        steps.wait(harness.store_session_script(session), "the session stored", 10)
        time.sleep(0.5)
        steps.dashboard()
        time.sleep(5)  # the dashboard's first requests settle
        sample.idle_dashboard, _ = watch_tree(pid, IDLE_SECONDS)
        peak = 0
        done = {}

        def setup():
            done["markets"] = steps.trade_screen_two_markets()

        t = threading.Thread(target=lambda: _catch(setup, done), daemon=True)
        t.start()
        while t.is_alive():
            peak = max(peak, pss_kib(family(pid)))
            time.sleep(0.2)
        if "error" in done:
            raise done["error"]
        _, settle_peak = watch_tree(pid, PEAK_SECONDS, every=0.25)
        sample.idle_trade, idle_peak = watch_tree(pid, IDLE_SECONDS)
        sample.peak_kib = max(peak, settle_peak, idle_peak)
        state = steps.streaming()
        if state["active"] < 1:
            sample.notes.append("the first market's session ended before the idle window did")
    finally:
        side.stop()


def attempt(sample, what, fn, *args, **kwargs):
    """Runs one measurement; a failure becomes a note beside the figures instead of ending the run."""
    try:
        return fn(*args, **kwargs)
    except Exception as e:
        sample.notes.append(f"{what} failed: {e}")
        return None


def _catch(fn, into):
    try:
        fn()
    except BaseException as e:  # handed back to the measuring thread
        into["error"] = e


def fmt(value, unit=""):
    if isinstance(value, int):
        return f"{value:,}{unit}"
    return "-" if value is None else f"{value:,.0f}{unit}" if abs(value) >= 10 else f"{value:.2f}{unit}"


def ratio(a, b):
    return "-" if isinstance(a, int) or a is None or b in (None, 0) else f"{a / b:.2f}x"


def verdict(ok):
    return "-" if ok is None else "met" if ok else "NOT met"


def report(host, chrome, size, loads):
    print(f"host benchmark: the window ({HOST}) beside Chromium --app ({chromium_version()}), same UI; "
          f"load average {loads[0]} at the start, {loads[1]} at the end")
    rows = []
    hm, cm = median(host.paints), median(chrome.paints)
    rows.append(("first paint, median of %d starts (ms)" % STARTS, hm, cm, "1,309 vs 1,444 (0.91x)",
                 "<= 0.5x Chromium", None if hm is None or cm is None else hm <= 0.5 * cm))
    hb, cb = (min(host.paints) if host.paints else None), (min(chrome.paints) if chrome.paints else None)
    rows.append(("first paint, best (ms)", hb, cb, "-", "<= 0.5x Chromium",
                 None if hb is None or cb is None else hb <= 0.5 * cb))
    hmap, cmap = median(host.mapped), median(chrome.mapped)
    rows.append(("window mapped, median (ms after start)", hmap, cmap, "-", "-", None))
    hd, cd = median(host.dark), median(chrome.dark)
    rows.append(("theme background on screen, median (ms)", hd, cd, "-", "<= 150 ms, no light frame",
                 None if hd is None else hd <= 150 and host.light == 0))
    rows.append(("light frames seen (samples)", host.light, chrome.light, "-", "0", host.light == 0))
    hs = max(host.signin_peaks) / 1024.0 if host.signin_peaks else None
    cs = max(chrome.signin_peaks) / 1024.0 if chrome.signin_peaks else None
    rows.append(("peak PSS, sign-in screen (MiB)", hs, cs, "332 vs 319 (1.04x)", "<= Chromium",
                 None if hs is None or cs is None else hs <= cs))
    hp = None if host.peak_kib is None else host.peak_kib / 1024.0
    cp = None if chrome.peak_kib is None else chrome.peak_kib / 1024.0
    rows.append(("peak PSS, trade screen, 2 markets (MiB)", hp, cp, "332 vs 319 (1.04x, sign-in)",
                 "<= Chromium", None if hp is None or cp is None else hp <= cp))
    for label, h, c in (("idle CPU, sign-in screen (%% of a core, %d s)" % IDLE_SECONDS, host.idle_signin,
                         chrome.idle_signin),
                        ("idle CPU, dashboard (%% of a core, %d s)" % IDLE_SECONDS, host.idle_dashboard,
                         chrome.idle_dashboard),
                        ("idle CPU, trade screen (%% of a core, %d s)" % IDLE_SECONDS, host.idle_trade,
                         chrome.idle_trade)):
        rows.append((label, h, c, "0.40 vs 0.77 (sign-in)", "<= 1 %", None if h is None else h <= 1.0))
    print(f"  {'figure':44} {'window':>8} {'Chromium':>9} {'ratio':>7}  {'anchor (window vs Chromium)':29} "
          f"{'goal':26} verdict")
    for label, h, c, anchor, goal, ok in rows:
        print(f"  {label:44} {fmt(h):>8} {fmt(c):>9} {ratio(h, c):>7}  {anchor:29} {goal:26} {verdict(ok)}")
    print("  first paints (ms): window %s; Chromium %s" % (
        ", ".join("%.0f" % p for p in host.paints), ", ".join("%.0f" % p for p in chrome.paints)))
    for s in (host, chrome):
        if s.first_light is not None:
            print(f"  note ({s.name}): a light frame {s.first_light:.0f} ms after the process start")
        for note in s.notes:
            print(f"  note ({s.name}): {note}")
    print("  stripped executable: %.2f MiB" % (size / 1048576.0))


def chromium_version():
    try:
        return subprocess.run([CHROMIUM, "--version"], capture_output=True, text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.TimeoutExpired):
        return "version unknown"


def stripped_size():
    stripped = os.path.join(tempfile.gettempdir(), "varnel-stripped-%d" % os.getpid())
    try:
        subprocess.run(["strip", "-o", stripped, HOST], check=True, timeout=120)
        return os.path.getsize(stripped)
    finally:
        if os.path.exists(stripped):
            os.remove(stripped)


def main():
    tmp = tempfile.mkdtemp(prefix="varnel-bench-host-")
    site = None
    standins, sides = [], []
    host, chrome = Sample("window"), Sample("Chromium")
    loads = [load_average(), None]
    try:
        ui = os.path.join(tmp, "ui")
        harness.embedded_ui(harness.BUILD, ui)
        THEME.append(harness.theme_background(ui))
        site = harness.StaticSite(ui)
        standins = harness.start_standins(tmp, cors_origin=site.origin)
        host_side = HostSide(tmp)
        sides.append(host_side)
        chrome_side = ChromiumSide(tmp, site.origin)
        sides.append(chrome_side)
        # Alternating, so that whatever else loads the machine hits both alike.
        for i in range(STARTS):
            order = [(host_side, host), (chrome_side, chrome)]
            for side, sample in (order if i % 2 == 0 else order[::-1]):
                geometry = attempt(sample, "a start", one_start, side, sample, idle=i == STARTS - 1)
                if side is host_side and geometry and not chrome_side.window_size:
                    chrome_side.window_size = geometry[2:]
        session = harness.demo_session()
        attempt(host, "the signed-in run", streaming_run, host_side, host, session)
        attempt(chrome, "the signed-in run", streaming_run, chrome_side, chrome, session)
        loads[1] = load_average()
    finally:
        for side in reversed(sides):
            try:
                side.close()
            except Exception as e:
                print(f"host benchmark: stopping {type(side).__name__}: {e}", file=sys.stderr)
        for s in reversed(standins):
            s.stop()
        if site:
            site.stop()
        harness.remove(tmp)
    report(host, chrome, stripped_size(), loads)


if __name__ == "__main__":
    main()
