#!/bin/sh
# Simulated trading benchmark: CPU share and frame rate of a page following 50 simulated contracts
# on the generated market, in Chromium. Needs no server. BENCH_SIM_SECONDS (default 20) sets each
# measurement's length, BENCH_SIM_CONTRACTS (default 50) the number of contracts.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
node "$here/bench.mjs" "$here/../../../ui"
