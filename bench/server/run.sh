#!/usr/bin/env bash
# Throughput of the Varnel server on loopback: an authorised read (the session journal, 50 records)
# and a write (a presence beat), 10 s each with wrk. Prints requests/second and p99 latency. Then
# the same read again while a flood of sign-ins keeps password hashing busy: hashing runs on its
# own worker pool, so the read should keep most of its rate (both figures are printed).
# Usage: bench/server/run.sh [build-dir]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
binary=$build/server/varnel-server
duration=${BENCH_DURATION:-10s}
connections=${BENCH_CONNECTIONS:-32}
flood_connections=${BENCH_FLOOD_CONNECTIONS:-64}
command -v wrk >/dev/null || { echo "wrk is not installed (Debian package wrk)"; exit 1; }
[[ -x $binary ]] || { echo "no server binary at $binary - build first"; exit 1; }

data=$(mktemp -d /tmp/varnel-bench-server.XXXXXX)
out=$data/stdout
password='Bench#Pass1'
"$binary" --port 0 --data "$data/db" --user-password "$password" >"$out" 2>/dev/null &
pid=$!
cleanup() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$data"; }
trap cleanup EXIT

for _ in $(seq 300); do
  grep -q 'listening on' "$out" && break
  kill -0 "$pid" 2>/dev/null || { echo "server exited"; exit 1; }
  sleep 0.1
done
port=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$out" | grep -o '[0-9]*$')
base=http://127.0.0.1:$port/api

token=$(curl -sf -X POST "$base/auth/login" -H 'Content-Type: application/json' \
  -d "{\"email\":\"user@varnel.local\",\"password\":\"$password\"}" | sed -E 's/.*"token":"([^"]+)".*/\1/')
for i in $(seq 50); do
  curl -sf -X POST "$base/session/log" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"symbol\":\"Boom 500\",\"trades\":$((i % 5 + 1)),\"result\":$i.25}" >/dev/null
done

report() { # name, wrk output
  local rps p99
  rps=$(grep 'Requests/sec' <<<"$2" | awk '{print $2}')
  p99=$(grep -E '^ +99%' <<<"$2" | awk '{print $2}')
  local errors
  errors=$(grep -E 'Non-2xx|Socket errors' <<<"$2" || true)
  printf '%-28s %12s req/s   p99 %s\n' "$1" "$rps" "$p99"
  [[ -z $errors ]] || echo "  $errors"
}

read_out=$(wrk -t2 -c"$connections" -d"$duration" --latency -H "Authorization: Bearer $token" "$base/session/log?limit=300")
write_out=$(VARNEL_TOKEN=$token wrk -t2 -c"$connections" -d"$duration" --latency -s "$root/bench/server/beat.lua" "$base/presence/beat")

# The flood runs a little longer than the measured read so that it covers all of it.
flood_seconds=$(( ${duration%s} + 2 ))
VARNEL_PASSWORD=$password wrk -t1 -c"$flood_connections" -d"${flood_seconds}s" --latency -s "$root/bench/server/login.lua" \
  "$base/auth/login" >"$data/flood" 2>&1 &
flood=$!
sleep 1
flood_read_out=$(wrk -t2 -c"$connections" -d"$duration" --latency -H "Authorization: Bearer $token" "$base/session/log?limit=300")
wait "$flood"
flood_out=$(cat "$data/flood")

echo "varnel-server on 2 I/O threads, $connections connections, $duration each"
report "GET /api/session/log" "$read_out"
report "POST /api/presence/beat" "$write_out"
report "GET /api/session/log, flood" "$flood_read_out"
report "POST /api/auth/login flood" "$flood_out"
alone=$(grep 'Requests/sec' <<<"$read_out" | awk '{print $2}')
during=$(grep 'Requests/sec' <<<"$flood_read_out" | awk '{print $2}')
echo "authorised reads/s alone: $alone; during a sign-in flood ($flood_connections connections): $during"
