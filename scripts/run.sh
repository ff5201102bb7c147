#!/usr/bin/env bash
# Starts the Varnel server and the broker simulator on the local profile's loopback ports and serves
# the built UI. Data of the local run is kept in run/ so accounts survive restarts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p run/server run/brokersim
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

if [[ -x build/server/varnel-server ]]; then
  build/server/varnel-server --port 8790 --data run/server &
  pids+=($!)
fi
if [[ -x build/brokersim/varnel-brokersim ]]; then
  build/brokersim/varnel-brokersim --port 8791 --data run/brokersim &
  pids+=($!)
fi
echo "Varnel UI: http://127.0.0.1:4173/  (Ctrl+C stops everything)"
cd ui && npx vite preview --port 4173 --strictPort --host 127.0.0.1
