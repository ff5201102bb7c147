#!/usr/bin/env bash
# Runs every benchmark that exists and prints its figures. Each one starts what it needs on free
# loopback ports (the host's in a network namespace of its own) and stops it again.
# BENCH_SOAK_SECONDS (3600 for the hour) adds the window's memory soak after the others.
set -uo pipefail
cd "$(dirname "$0")"
for b in bundle brokersim client server ui ui/sim_engine ui/trade_sessions ui/charts host; do
  if [[ -x $b/run.sh ]]; then
    echo "=== bench/$b"
    bash "$b/run.sh" || echo "=== bench/$b failed"
  fi
  if [[ $b == server && -x server/scale.sh ]]; then
    echo "=== bench/server/scale"
    bash server/scale.sh || echo "=== bench/server/scale failed"
  fi
done
if [[ -n ${BENCH_SOAK_SECONDS:-} && -x host/run.sh ]]; then
  echo "=== bench/host soak"
  bash host/run.sh soak || echo "=== bench/host soak failed"
fi
