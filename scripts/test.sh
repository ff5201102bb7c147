#!/usr/bin/env bash
# Runs every suite against the build made by `make build`. Suites that use the local profile's fixed
# loopback ports (browser and desktop tests) run one after another; the rest run beside them.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
logdir=$(mktemp -d /tmp/varnel-test.XXXXXX)
failed=()

suite() { # name, command...
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: ok"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

# The layout and UI lint checks first: they take a few minutes at most.
suite "lint" scripts/lint.sh quick

# clang-tidy is not part of this run: over every translation unit it needs 15-20 minutes of both
# cores, more than the rest of the suites together. `make lint` runs it.

# C++ unit and integration tests (each starts its own servers on free ports) beside the UI unit tests.
( ctest --test-dir build --output-on-failure -j 2 >"$logdir/ctest.log" 2>&1; echo $? >"$logdir/ctest.rc" ) &
cpp_pid=$!
suite "ui unit tests" bash -c 'set -o pipefail; cd ui && npx vitest run 2>&1 | tee "$0"' "$logdir/unit.log"
wait "$cpp_pid"
cat "$logdir/ctest.log"
if [[ $(cat "$logdir/ctest.rc") != 0 ]]; then failed+=("c++ tests"); fi

if ls ui/*/*.integration.test.ts >/dev/null 2>&1; then
  suite "ui integration tests" bash -c 'cd ui && npx vitest run --config vitest.integration.config.ts'
fi
# The fixed ports are the machine's, not this checkout's: the lock keeps two runs on one machine (or a
# developer's own browser tests) from starting servers on the same ports.
ports_lock=/tmp/varnel-fixed-ports.lock
suite "browser tests" flock "$ports_lock" bash -c 'set -o pipefail; cd ui && npx playwright test 2>&1 | tee "$0"' "$logdir/browser.log"
[[ -x host/tests/sanitize.sh ]] && suite "host under sanitizers" host/tests/sanitize.sh
[[ -x tests/desktop/run.sh ]] && suite "desktop tests" flock "$ports_lock" tests/desktop/run.sh

if ((${#failed[@]})); then
  # Only the end of a run's output may be kept, so the names of the failed tests are repeated here.
  echo "=== what failed"
  sed -n '/^The following tests FAILED/,$p' "$logdir/ctest.log" | head -20
  grep -E '^ *(FAIL|×) ' "$logdir/unit.log" 2>/dev/null | head -20
  sed -n '/^ *[0-9]* failed$/,$p' "$logdir/browser.log" 2>/dev/null | head -30
fi
rm -rf "$logdir"
if ((${#failed[@]})); then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
