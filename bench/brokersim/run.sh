#!/usr/bin/env bash
# Tick fan-out of the broker simulator: 200 sockets subscribed to ticks at a 5 ms tick period.
# Usage: bench/brokersim/run.sh [BUILD_DIR] (default build/); prints messages per second.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
sim="$build/brokersim/varnel-brokersim"
bench="$build/brokersim/bench/brokersim_fanout_bench"
[[ -x $sim && -x $bench ]] || { echo "build first: $sim and $bench are needed" >&2; exit 1; }

out=$(mktemp)
"$sim" --port 0 --tick-ms 5 --seed 1 >"$out" 2>/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 1 200); do
  grep -q listening "$out" && break
  sleep 0.05
done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out")
[[ -n $port ]] || { echo "simulator did not start" >&2; exit 1; }
"$bench" "$port" 200 5
