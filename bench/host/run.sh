#!/usr/bin/env bash
# Host benchmark under Xvfb (see bench_host.py). VARNEL_BUILD_DIR picks the build (default build/),
# BENCH_IDLE_SECONDS the idle window (default 60), BENCH_STARTS the number of starts (default 3).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export VARNEL_BUILD_DIR=${VARNEL_BUILD_DIR:-$root/build}
if [[ ! -x $VARNEL_BUILD_DIR/host/varnel ]]; then
  echo "host benchmark: $VARNEL_BUILD_DIR/host/varnel is not built" >&2
  exit 1
fi
export PYTHONDONTWRITEBYTECODE=1
exec xvfb-run -a -s "-screen 0 1440x900x24" python3 "$here/bench_host.py"
