"""Host benchmark under Xvfb: time from process start to the UI's first paint, peak memory (PSS of
the host and its web processes), idle CPU, and the stripped executable's size.

Goals: first paint within 1 s; idle CPU under 1 % of one core.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
from webdriver import Driver  # noqa: E402

BUILD = os.environ.get("VARNEL_BUILD_DIR", os.path.join(ROOT, "build"))
HOST = os.path.join(BUILD, "host", "varnel")
IDLE_SECONDS = int(os.environ.get("BENCH_IDLE_SECONDS", "60"))
RUNS = int(os.environ.get("BENCH_STARTS", "3"))
TICKS = os.sysconf("SC_CLK_TCK")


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


def find_host(wrapper_pid):
    for p in family(wrapper_pid):
        try:
            if os.readlink(f"/proc/{p}/exe") == os.path.realpath(HOST):
                return p
        except OSError:
            pass
    return None


def main():
    tmp = tempfile.mkdtemp(prefix="varnel-bench-")
    env = dict(os.environ)
    for name, sub in [("HOME", "home"), ("XDG_DATA_HOME", "home/.local/share"), ("XDG_CONFIG_HOME", "home/.config"),
                      ("XDG_CACHE_HOME", "home/.cache"), ("XDG_RUNTIME_DIR", "runtime")]:
        env[name] = os.path.join(tmp, sub)
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    env.update(VARNEL_TEST_URL_LOG=os.path.join(tmp, "urls.log"), VARNEL_EXIT_LOG=os.path.join(tmp, "exit.log"),
               VARNEL_HOST_BIN=HOST, NO_AT_BRIDGE="1")
    wrapper = os.path.join(ROOT, "tests", "desktop", "host_wrapper.sh")
    driver = Driver(env, os.path.join(tmp, "webdriver.log"))
    paints, peaks = [], []
    idle = None
    try:
        for run in range(RUNS):
            session = driver.session(wrapper, ["--automation"])
            host_pid = None
            for p in family(driver.proc.pid):
                host_pid = host_pid or find_host(p)
            paint = session.wait_for(
                "const e = performance.getEntriesByType('paint')"
                ".find((x) => x.name === 'first-contentful-paint' || x.name === 'first-paint');"
                "return e ? performance.timeOrigin + e.startTime : null;", 20)
            if host_pid and paint:
                paints.append(paint - process_start_ms(host_pid))
            # Peak PSS while the UI settles (bounded sampling).
            peak = 0
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                peak = max(peak, pss_kib(family(host_pid)))
                time.sleep(0.1)
            peaks.append(peak)
            if run == RUNS - 1 and host_pid:
                pids = family(host_pid)
                before, t0 = cpu_ticks(pids), time.monotonic()
                time.sleep(IDLE_SECONDS)
                used = (cpu_ticks(pids) - before) / TICKS
                idle = 100.0 * used / (time.monotonic() - t0)
            session.delete()
            time.sleep(0.5)
    finally:
        driver.stop()
        shutil.rmtree(tmp, ignore_errors=True)

    stripped = os.path.join(tempfile.gettempdir(), "varnel-stripped-%d" % os.getpid())
    subprocess.run(["strip", "-o", stripped, HOST], check=True)
    size = os.path.getsize(stripped)
    os.remove(stripped)

    print("host benchmark (%s)" % HOST)
    if paints:
        print("  first paint after process start: median %.0f ms, best %.0f ms over %d starts (goal < 1000 ms)"
              % (sorted(paints)[len(paints) // 2], min(paints), len(paints)))
    else:
        print("  first paint: not reported by the web view")
    print("  peak memory (PSS, host + web processes): %.1f MiB" % (max(peaks) / 1024.0 if peaks else 0))
    if idle is not None:
        print("  idle CPU over %d s: %.2f %% of one core (goal < 1 %%)" % (IDLE_SECONDS, idle))
    print("  stripped executable: %.2f MiB" % (size / 1048576.0))


if __name__ == "__main__":
    main()
