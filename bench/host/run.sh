#!/usr/bin/env bash
# Host benchmarks under Xvfb. VARNEL_BUILD_DIR picks the build (default build/).
#   run.sh         the real window beside Chromium in app mode on the same UI (bench_host.py):
#                  BENCH_STARTS starts (default 3), BENCH_IDLE_SECONDS idle window (default 60)
#   run.sh soak    the window's memory over BENCH_SOAK_SECONDS (soak.py; skipped when unset)
# The UI has the stand-ins' loopback ports compiled in, so the run gets a network namespace of its
# own where those ports are free whatever else runs on the machine; where the system allows no
# namespace, it takes the fixed-ports lock instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export VARNEL_BUILD_DIR=${VARNEL_BUILD_DIR:-$root/build}
if [[ ! -x $VARNEL_BUILD_DIR/host/varnel ]]; then
  echo "host benchmark: $VARNEL_BUILD_DIR/host/varnel is not built" >&2
  exit 1
fi
script=$here/bench_host.py
[[ ${1:-} == soak ]] && script=$here/soak.py
export PYTHONDONTWRITEBYTECODE=1
# Debian's interpreter: the screen watch uses its python3-xlib package.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
run=(xvfb-run -a -s "-screen 0 1440x900x24" "$python" "$script")
if [[ -z ${VARNEL_BENCH_NETNS:-} ]] && unshare -rn true 2>/dev/null; then
  # A new user and network namespace: loopback, and a link with a default route that leads
  # nowhere, so that the web engines see a network and the page counts itself online.
  exec env VARNEL_BENCH_NETNS=1 unshare -rn bash -c 'ip link set lo up &&
    ip link add bench0 type veth peer name bench1 && ip addr add 10.203.0.1/24 dev bench0 &&
    ip link set bench0 up && ip link set bench1 up && ip route add default via 10.203.0.2 &&
    exec "$@"' bash "${run[@]}"
fi
if [[ -z ${VARNEL_BENCH_NETNS:-} ]]; then
  exec flock /tmp/varnel-fixed-ports.lock "${run[@]}"
fi
exec "${run[@]}"
