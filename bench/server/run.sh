#!/usr/bin/env bash
# Throughput of the Varnel server on loopback: an authorised read (the session journal, 50 records)
# and a write (a presence beat), each with wrk for BENCH_DURATION. Each is measured twice: pinned,
# with wrk on one CPU and the server on another (taskset), so the load generator does not take
# the server's processor; and unpinned, both free to use every CPU. Prints requests/second and p99
# latency beside the anchor and the goal. Then the read again while a flood of sign-ins keeps
# password hashing busy: hashing runs on its own worker pool, so the read should keep most of its
# rate. Then the read during a flood of password resets with made-up tokens from many client
# addresses (forwarded through a trusted proxy, so the per-address limit does not end it): each is
# looked up and refused without a hash, so reads and a real sign-in go on. The load average is
# printed too: on a busy machine compare figures taken in the same conditions, alternating runs.
# Usage: bench/server/run.sh [build-dir]   (default: build)
#   BENCH_SERVER_CPU / BENCH_WRK_CPU choose the two CPUs of the pinned runs (default 1 and 0).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/server/common.sh"
build=${1:-$root/build}
binary=$build/server/varnel-server
duration=${BENCH_DURATION:-10s}
connections=${BENCH_CONNECTIONS:-32}
flood_connections=${BENCH_FLOOD_CONNECTIONS:-64}
server_cpu=${BENCH_SERVER_CPU:-1}
wrk_cpu=${BENCH_WRK_CPU:-0}
# The figures this benchmark is held to: where the read path started, and where it should be.
anchor_read='13261 req/s, p99 4.2 ms (unpinned)'
goal_read='>= 20000 req/s (pinned)'
command -v wrk >/dev/null || { echo "wrk is not installed (Debian package wrk)"; exit 1; }
command -v taskset >/dev/null || { echo "taskset is not installed (Debian package util-linux)"; exit 1; }
[[ -x $binary ]] || { echo "no server binary at $binary - build first"; exit 1; }
cpus=$(nproc)
if (( cpus < 2 )); then
  echo "only one CPU: the pinned runs share it"
  server_cpu=0 wrk_cpu=0
fi

data=$(mktemp -d /tmp/varnel-bench-server.XXXXXX)
out=$data/stdout
password='Bench#Pass1'
pid=
# One user on one address stands for the many of real traffic: their per-user quotas and the
# per-address connection cap are lifted.
server_args=(--user-quota-scale 100000 --max-connections-per-address 0)
start_server() { # taskset cpu list or empty, then extra server arguments
  local cpu=$1
  shift
  rm -rf "$data/db"
  if [[ -n $cpu ]]; then
    taskset -c "$cpu" "$binary" --port 0 --data "$data/db" --user-password "$password" "${server_args[@]}" "$@" \
      >"$out" 2>/dev/null &
  else
    "$binary" --port 0 --data "$data/db" --user-password "$password" "${server_args[@]}" "$@" >"$out" 2>/dev/null &
  fi
  pid=$!
  port=$(wait_port "$out" "$pid") || exit 1
  base=http://127.0.0.1:$port/api
  token=$(fill_journal "$port" "$password")
}
stop_server() {
  [[ -n $pid ]] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
cleanup() { stop_server; rm -rf "$data"; }
trap cleanup EXIT

report() { # name, wrk output
  local rps p99 errors
  rps=$(grep 'Requests/sec' <<<"$2" | awk '{print $2}')
  p99=$(grep -E '^ +99%' <<<"$2" | awk '{print $2}')
  errors=$(grep -E 'Non-2xx|Socket errors' <<<"$2" || true)
  printf '%-36s %12s req/s   p99 %s\n' "$1" "$rps" "$p99"
  [[ -z $errors ]] || echo "  $errors"
}
rate() { grep 'Requests/sec' <<<"$1" | awk '{print $2}'; }

run_wrk() { # cpu list or empty, then wrk's arguments
  local cpu=$1
  shift
  if [[ -n $cpu ]]; then taskset -c "$cpu" wrk "$@"; else wrk "$@"; fi
}

measure() { # label, server cpu, wrk cpu, wrk threads
  start_server "$2"
  local read_out write_out
  read_out=$(run_wrk "$3" -t"$4" -c"$connections" -d"$duration" --latency -H "Authorization: Bearer $token" \
    "$base/session/log?limit=300")
  write_out=$(VARNEL_TOKEN=$token run_wrk "$3" -t"$4" -c"$connections" -d"$duration" --latency \
    -s "$root/bench/server/beat.lua" "$base/presence/beat")
  report "GET /api/session/log, $1" "$read_out"
  report "POST /api/presence/beat, $1" "$write_out"
  eval "read_rate_$1=$(rate "$read_out")"
  stop_server
}

echo "varnel-server on 2 I/O threads, $connections connections, $duration each; load average $(cut -d' ' -f1-3 /proc/loadavg)"
measure pinned "$server_cpu" "$wrk_cpu" 1
measure unpinned "" "" 2

# The flood runs a little longer than the measured read so that it covers all of it (unpinned).
start_server ""
flood_seconds=$(( ${duration%s} + 2 ))
VARNEL_PASSWORD=$password wrk -t1 -c"$flood_connections" -d"${flood_seconds}s" --latency -s "$root/bench/server/login.lua" \
  "$base/auth/login" >"$data/flood" 2>&1 &
flood=$!
sleep 1
flood_read_out=$(wrk -t2 -c"$connections" -d"$duration" --latency -H "Authorization: Bearer $token" "$base/session/log?limit=300")
wait "$flood"
flood_out=$(cat "$data/flood")
stop_server
report "GET /api/session/log, flood" "$flood_read_out"
report "POST /api/auth/login flood" "$flood_out"

# Password resets with made-up tokens from ever new addresses; reads alone first, on the same
# server, then during the flood, with one real sign-in timed in the middle of it.
start_server "" --trust-proxy
reset_alone_out=$(wrk -t2 -c"$connections" -d"$duration" --latency -H "Authorization: Bearer $token" "$base/session/log?limit=300")
wrk -t1 -c"$flood_connections" -d"${flood_seconds}s" --latency -s "$root/bench/server/reset.lua" \
  "$base/auth/reset_password" >"$data/reset" 2>&1 &
flood=$!
sleep 1
wrk -t2 -c"$connections" -d"$duration" --latency -H "Authorization: Bearer $token" "$base/session/log?limit=300" \
  >"$data/reset_read" 2>&1 &
reads=$!
sleep 1
sign_in=$(curl -s -o /dev/null -w '%{http_code} in %{time_total} s' -X POST "$base/auth/login" \
  -H 'Content-Type: application/json' -d "{\"email\":\"user@varnel.local\",\"password\":\"$password\"}")
wait "$reads"
wait "$flood"
reset_read_out=$(cat "$data/reset_read")
reset_out=$(cat "$data/reset")
stop_server
report "GET /api/session/log, alone" "$reset_alone_out"
report "GET /api/session/log, reset flood" "$reset_read_out"
report "POST /api/auth/reset_password flood" "$reset_out"

echo "authorised reads/s pinned (server on CPU $server_cpu, wrk on CPU $wrk_cpu): ${read_rate_pinned:-?}; unpinned: ${read_rate_unpinned:-?}; during a sign-in flood ($flood_connections connections): $(rate "$flood_read_out")"
echo "authorised reads/s alone: $(rate "$reset_alone_out"); during a reset-password flood with made-up tokens ($flood_connections connections): $(rate "$reset_read_out"); a sign-in during it: $sign_in"
echo "anchor: $anchor_read; goal: $goal_read"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
