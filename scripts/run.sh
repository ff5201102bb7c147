#!/usr/bin/env bash
# Starts the Varnel server and the broker simulator on the local profile's loopback ports, then
# opens the desktop window; closing the window stops the servers. Without a built host the UI is
# served to a browser instead. Data of the local run is kept in run/ so accounts survive restarts.
# Builds are done by the Makefile (`make run`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${VARNEL_BUILD_DIR:-build}
mkdir -p run/server run/brokersim
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if [[ -x $build/server/varnel-server ]]; then
  "$build/server/varnel-server" --port 8790 --data run/server --broker-rest http://127.0.0.1:8791 &
  pids+=($!)
fi
if [[ -x $build/brokersim/varnel-brokersim ]]; then
  "$build/brokersim/varnel-brokersim" --port 8791 --data run/brokersim &
  pids+=($!)
fi

if [[ -x $build/host/varnel ]]; then
  if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "Varnel: no display found, running the window under a virtual display (xvfb-run -a)"
    xvfb-run -a -s "-screen 0 1440x900x24" "$build/host/varnel" || true
  else
    "$build/host/varnel" || true
  fi
  exit 0
fi

echo "Varnel UI: http://127.0.0.1:4173/  (Ctrl+C stops everything)"
cd ui && npx vite preview --port 4173 --strictPort --host 127.0.0.1
