"""Memory soak of the real window: PSS of the host and its web processes after one minute of the
trade screen streaming two markets, then every five minutes until BENCH_SOAK_SECONDS, and the growth
from the first figure to the last. Goal: within 10 % (no growth).

BENCH_SOAK_SIDE=chromium soaks Chromium in app mode on the same UI instead, and adds the page's
JavaScript heap after a full collection to each line: growth there is the UI's own, whatever the
engine.

Run through run.sh (Xvfb, a network namespace of its own): BENCH_SOAK_SECONDS=3600 bench/host/run.sh soak
"""
import os
import sys
import tempfile
import time

import harness
from harness import HOST, PageSteps, family, find_exe, kill_tree, load_average, pss_kib
from webdriver import Driver

SECONDS = int(os.environ.get("BENCH_SOAK_SECONDS", "0") or 0)
EVERY = int(os.environ.get("BENCH_SOAK_EVERY", "300"))
SIDE = os.environ.get("BENCH_SOAK_SIDE", "window")
GOAL_GROWTH = 10.0


def pss_by_process(pids):
    """PSS per process name (the host, the web process, the network process), to tell which grows."""
    out = {}
    for p in pids:
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        out[name] = out.get(name, 0) + pss_kib([p])
    return out


def to_trade_screen(steps, page_ready):
    """Signs the demo user in on a loaded page and opens the trade screen with two markets."""
    steps.wait(page_ready, "the page", 30)
    steps.wait(harness.store_session_script(harness.demo_session()), "the session stored", 10)
    time.sleep(0.5)
    steps.dashboard()
    return steps.trade_screen_two_markets()


def open_trade_screen(tmp, starts=None):
    """The window signed in as the demo user on the trade screen with two markets streaming; returns
    (driver, session, host pid)."""
    env = harness.host_env(tmp)
    driver = Driver(env, os.path.join(tmp, "webdriver.log"))
    try:
        session = driver.session(harness.WRAPPER, ["--automation"])
        host_pid = find_exe(driver.proc.pid, HOST)
        steps = PageSteps(session.execute)
        markets = to_trade_screen(steps, "return document.readyState === 'complete' && !!window.__VARNEL_HOST__;")
        return driver, session, host_pid, steps, markets
    except BaseException:
        stop_driver(driver)
        raise


def open_chromium_trade_screen(tmp, site):
    """Chromium on the same UI at the same place; returns (side, pid, steps, markets)."""
    from bench_host import ChromiumSide
    side = ChromiumSide(tmp, site.origin)
    try:
        pid = side.start()
        steps = PageSteps(side.evaluate)
        # The page itself, not the empty document a new window holds before it (no storage there).
        markets = to_trade_screen(steps, "return document.readyState === 'complete' && !!document.getElementById('root');")
        return side, pid, steps, markets
    except BaseException:
        side.close()
        raise


def js_heap_kib(side):
    """The page's JavaScript heap in use after a full collection."""
    side.page.call("HeapProfiler.collectGarbage")
    used = side.page.call("Runtime.getHeapUsage")["usedSize"]
    return used / 1024.0


def stop_driver(driver):
    """Stops WebKitWebDriver and waits until the window, its web processes and the tests' wrapper
    (which writes into the folder as it ends) are gone."""
    pids = family(driver.proc.pid)
    driver.stop()
    kill_tree(pids)


def mib(kib):
    return kib / 1024.0


def main():
    if SECONDS <= 0:
        print("memory soak: skipped (BENCH_SOAK_SECONDS unset; 3600 for the hour)")
        return 0
    tmp = tempfile.mkdtemp(prefix="varnel-soak-")
    standins, driver, site, chromium = [], None, None, None
    try:
        if SIDE == "chromium":
            ui = os.path.join(tmp, "ui")
            harness.embedded_ui(harness.BUILD, ui)
            site = harness.StaticSite(ui)
            standins = harness.start_standins(tmp, cors_origin=site.origin)
            chromium, host_pid, steps, markets = open_chromium_trade_screen(tmp, site)
            what = "Chromium in app mode"
        else:
            standins = harness.start_standins(tmp)
            driver, session, host_pid, steps, markets = open_trade_screen(tmp)
            what = HOST
        print(f"memory soak of {what}: trade screen streaming {markets[0]!r} and {markets[1]!r}, "
              f"{SECONDS} s, load average {load_average()}", flush=True)
        t0 = time.monotonic()
        first = None
        samples = []
        readings = []  # every ~5 s: the garbage collector makes single readings swing by 10 % and more
        window = []
        next_at = 60
        while True:
            elapsed = time.monotonic() - t0
            reading = pss_kib(family(host_pid))
            readings.append((elapsed, reading))
            window.append(reading)
            if elapsed >= next_at or elapsed >= SECONDS:
                pss = reading
                state = steps.streaming()
                samples.append((elapsed, pss))
                first = first if first is not None else pss
                print(f"  {elapsed / 60:5.1f} min: PSS {mib(pss):7.1f} MiB ({100.0 * (pss - first) / first:+.1f} %), "
                      f"{mib(min(window)):.0f} to {mib(max(window)):.0f} MiB since the last line, "
                      f"{len(family(host_pid))} processes, markets active {state['active']}, price {state['price']},"
                      f" load {load_average()}", flush=True)
                parts = pss_by_process(family(host_pid))
                line = ", ".join(f"{name} {mib(kib):.0f} MiB" for name, kib in sorted(parts.items()))
                if chromium:
                    line += f"; JS heap after a collection {mib(js_heap_kib(chromium)):.1f} MiB"
                print("          " + line, flush=True)
                window = []
                if elapsed >= SECONDS:
                    break
                while next_at <= elapsed:
                    next_at += EVERY
            time.sleep(max(0.0, min(5.0, next_at - (time.monotonic() - t0), SECONDS - (time.monotonic() - t0))))
        last = samples[-1][1]
        growth = 100.0 * (last - first) / first
        peak = max(p for _, p in readings)
        print(f"  memory soak: {mib(first):.1f} MiB after 1 min, {mib(last):.1f} MiB after {SECONDS / 60:.0f} min "
              f"({growth:+.1f} %), peak {mib(peak):.1f} MiB; goal within {GOAL_GROWTH:.0f} %: "
              f"{'met' if abs(growth) <= GOAL_GROWTH else 'NOT met'}", flush=True)
        # The low points, after a collection, show growth better than two single readings.
        span = min(300, SECONDS / 3)
        start = min(60, samples[0][0])
        early = min(p for t, p in readings if start <= t <= start + span)
        late = min(p for t, p in readings if t >= readings[-1][0] - span)
        print(f"  lowest reading in the first {span / 60:.0f} min after the first minute: {mib(early):.1f} MiB; "
              f"in the last {span / 60:.0f} min: {mib(late):.1f} MiB ({100.0 * (late - early) / early:+.1f} %)",
              flush=True)
        return 0
    finally:
        if chromium:
            chromium.close()
        if site:
            site.stop()
        if driver:
            try:
                session.delete()
            except Exception:
                pass
            stop_driver(driver)
        for s in reversed(standins):
            s.stop()
        harness.remove(tmp)


if __name__ == "__main__":
    sys.exit(main())
