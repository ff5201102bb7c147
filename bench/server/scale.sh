#!/usr/bin/env bash
# Storage and scale-out: the same authorised read (the session journal, up to 300 records) and
# presence beat as bench/server/run.sh, on SQLite, on one instance over PostgreSQL and on two
# instances sharing that PostgreSQL database (one wrk run whose threads alternate between the two
# ports, see spread.lua). Prints one table; there is no goal, the figures are for comparison.
# PostgreSQL runs in a private cluster in a temporary folder (scripts/pg_cluster.sh).
# Usage: bench/server/scale.sh [build-dir]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/server/common.sh"
build=${1:-$root/build}
binary=$build/server/varnel-server
duration=${BENCH_DURATION:-10s}
connections=${BENCH_CONNECTIONS:-32}
command -v wrk >/dev/null || { echo "wrk is not installed (Debian package wrk)"; exit 1; }
command -v psql >/dev/null || { echo "psql is not installed (Debian package postgresql)"; exit 1; }
[[ -x $binary ]] || { echo "no server binary at $binary - build first"; exit 1; }

work=$(mktemp -d /tmp/varnel-bench-scale.XXXXXX)
# A folder of its own directly in /tmp: run as root, the cluster's user must be able to reach it.
pg=$(mktemp -d /tmp/varnel-bench-pg.XXXXXX)
cleanup() {
  # The servers' ids (start runs in a subshell, so they are kept in a file).
  if [[ -f $work/pids ]]; then
    while read -r p; do kill "$p" 2>/dev/null || true; done <"$work/pids"
    sleep 0.5
  fi
  "$root/scripts/pg_cluster.sh" stop "$pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

password='Bench#Pass1'
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/jwt_secret"
pg_base=$("$root/scripts/pg_cluster.sh" start "$pg")
for db in one two; do psql -q "$pg_base/postgres" -c "CREATE DATABASE bench_$db" >/dev/null; done

start() { # name, extra server flags... ; prints the port
  local name=$1; shift
  local out=$work/$name.out
  # One user on one address stands for the many of real traffic: quotas and the connection cap lifted.
  "$binary" --port 0 --data "$work/$name" --user-password "$password" --jwt-secret-file "$work/jwt_secret" \
    --user-quota-scale 100000 --max-connections-per-address 0 "$@" >"$out" 2>/dev/null &
  echo $! >>"$work/pids"
  wait_port "$out" $!
}

prepare() { fill_journal "$1" "$password"; }

rows=()
measure() { # label, token, ports (comma separated)
  local label=$1 token=$2 ports=$3 first=${3%%,*} read_out beat_out
  read_out=$(VARNEL_PORTS=$ports wrk -t2 -c"$connections" -d"$duration" --latency -s "$root/bench/server/spread.lua" \
    -H "Authorization: Bearer $token" "http://127.0.0.1:$first/api/session/log?limit=300")
  beat_out=$(VARNEL_PORTS=$ports VARNEL_BEAT=1 wrk -t2 -c"$connections" -d"$duration" --latency \
    -s "$root/bench/server/spread.lua" -H "Authorization: Bearer $token" "http://127.0.0.1:$first/api/presence/beat")
  figure() { # wrk output: "req/s p99 errors"
    local rps p99 errors
    rps=$(grep 'Requests/sec' <<<"$1" | awk '{print $2}')
    p99=$(grep -E '^ +99%' <<<"$1" | awk '{print $2}')
    errors=$(grep -E 'Non-2xx' <<<"$1" | awk '{print $NF}' || true)
    printf '%10s %9s %7s' "$rps" "$p99" "${errors:-0}"
  }
  rows+=("$(printf '%-26s' "$label") $(figure "$read_out")   $(figure "$beat_out")")
}

sqlite_port=$(start sqlite)
measure "SQLite, one instance" "$(prepare "$sqlite_port")" "$sqlite_port"

one_port=$(start pg_one --database "$pg_base/bench_one")
measure "PostgreSQL, one instance" "$(prepare "$one_port")" "$one_port"

a_port=$(start pg_a --database "$pg_base/bench_two")
b_port=$(start pg_b --database "$pg_base/bench_two")
measure "PostgreSQL, two instances" "$(prepare "$a_port")" "$a_port,$b_port"

echo "varnel-server, 2 I/O threads per instance, $connections connections, $duration per figure, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-26s %10s %9s %7s   %10s %9s %7s\n' "" "reads/s" "p99" "non-2xx" "beats/s" "p99" "non-2xx"
printf '%-26s %s\n' "" "GET /api/session/log?limit=300    POST /api/presence/beat"
for r in "${rows[@]}"; do echo "$r"; done
