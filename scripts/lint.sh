#!/usr/bin/env bash
# Static checks: the C++ layout (clang-format), the UI's lint rules (ESLint) and layout (Prettier),
# and clang-tidy over every C++ translation unit of build/compile_commands.json (`make build` first).
#   scripts/lint.sh          everything
#   scripts/lint.sh quick    clang-format, ESLint and Prettier (seconds to a few minutes)
#   scripts/lint.sh tidy     clang-tidy only (slow: run beside other work, see scripts/test.sh)
# The UI's typecheck runs in `npm run build`, which `make build` and `make test` always do.
# clang-format and clang-tidy are Debian's version 19 (CLANG_FORMAT / CLANG_TIDY override them);
# LINT_JOBS (default 2) clang-tidy processes run at a time; BUILD names the build folder.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
what=${1:-all}
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-19}
CLANG_TIDY=${CLANG_TIDY:-clang-tidy-19}
BUILD=${BUILD:-build}
jobs=${LINT_JOBS:-2}
failed=()

cpp_sources() { git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc' ':!:ui/**'; }

check_format() {
  echo "--- clang-format"
  local files out
  mapfile -t files < <(cpp_sources)
  out=$("$CLANG_FORMAT" --dry-run --Werror "${files[@]}" 2>&1)
  if [[ -n $out ]]; then
    echo "$out" | grep -E "error:" | head -n 40
    echo "clang-format: $(echo "$out" | grep -E '^[^ ].*: error:' | cut -d: -f1 | sort -u | wc -l) of ${#files[@]} files" \
      "need formatting (apply with: $CLANG_FORMAT -i <files>)"
    failed+=("clang-format")
  fi
}

check_ui() {
  echo "--- eslint"
  (cd ui && npx eslint --max-warnings 0 .) || failed+=("eslint")
  echo "--- prettier"
  (cd ui && npx prettier --check --log-level warn .) || failed+=("prettier")
}

check_tidy() {
  echo "--- clang-tidy"
  local db=$BUILD/compile_commands.json
  if [[ ! -f $db ]]; then
    echo "clang-tidy: $db is missing; run \`make build\` first" >&2
    failed+=("clang-tidy")
    return
  fi
  # The project's own sources only: generated files in build folders are left out.
  local log
  log=$(mktemp /tmp/varnel-tidy.XXXXXX)
  python3 - "$db" "$root" <<'PY' | xargs -0 -r -n 1 -P "$jobs" \
      "$CLANG_TIDY" -p "$BUILD" --quiet >"$log" 2>&1
import json, os, sys
db, root = sys.argv[1], sys.argv[2] + "/"
files = sorted({os.path.normpath(os.path.join(e["directory"], e["file"])) for e in json.load(open(db))})
ours = [f for f in files if f.startswith(root) and not f[len(root):].startswith("build")]
sys.stdout.write("".join(f + "\0" for f in ours))
PY
  local status=$?
  if ((status != 0)) || grep -qE "(warning|error):" "$log"; then
    grep -vE "^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$" "$log"
    echo "clang-tidy: $(grep -cE "(warning|error):" "$log") findings"
    failed+=("clang-tidy")
  fi
  rm -f "$log"
}

case $what in
  all) check_format; check_ui; check_tidy ;;
  quick) check_format; check_ui ;;
  format) check_format ;;
  ui) check_ui ;;
  tidy) check_tidy ;;
  *) echo "usage: $0 [all|quick|format|ui|tidy]" >&2; exit 2 ;;
esac
if ((${#failed[@]})); then
  echo "lint: FAILED: ${failed[*]}"
  exit 1
fi
echo "lint: ok"
