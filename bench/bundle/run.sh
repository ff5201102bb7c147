#!/bin/sh
# The UI bundle: JS, CSS and fonts loaded before the first paint, and the chunks loaded on demand.
# Builds the UI as it stands into a temporary folder; BENCH_UI_DIST measures a built folder instead.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../../ui"
if [ -n "${BENCH_UI_DIST:-}" ]; then
  node "$here/measure.mjs" "$BENCH_UI_DIST"
  exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$ui" && npx vite build --outDir "$out/dist" --logLevel error)
node "$here/measure.mjs" "$out/dist"
