#!/bin/sh
# UI benchmarks: tick-to-paint latency and CPU with two live charts, in Chromium against the real
# broker simulator on a free loopback port. Needs the simulator built (VARNEL_BUILD_DIR, default
# build/). BENCH_SAMPLES and BENCH_CPU_SECONDS change the run's length.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."
build="${VARNEL_BUILD_DIR:-$root/build}"
node "$here/bench.mjs" "$root/ui" "$build/brokersim/varnel-brokersim"
