#!/usr/bin/env bash
# Runs every benchmark that exists and prints its figures. Each one starts what it needs on free
# loopback ports and stops it again.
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
