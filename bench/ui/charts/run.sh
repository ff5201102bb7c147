#!/bin/sh
# Tick-to-paint on the chart analysis screen with three indicators and twenty drawings, in Chromium
# against the real Varnel server and broker simulator on free loopback ports. Needs both stand-ins
# built (VARNEL_BUILD_DIR, default build/) and ui/node_modules. BENCH_CHARTS_SECONDS (default 20)
# sets the measurement's length.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
export VARNEL_BUILD_DIR="${VARNEL_BUILD_DIR:-$root/build}"
node "$here/bench.mjs" "$root/ui"
