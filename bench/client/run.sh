#!/bin/sh
# Broker client dispatch rate: messages per second to 1 and to 50 listeners of one stream.
# BENCH_MESSAGES sets how many messages each run feeds (default 200000).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../../ui"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node "$here/bundle.mjs" "$here/dispatch.ts" "$out/dispatch.mjs" "$ui"
node "$out/dispatch.mjs"
