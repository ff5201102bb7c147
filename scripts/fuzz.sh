#!/usr/bin/env bash
# Bounded fuzzing: builds the libFuzzer targets (`fuzz_*`, ASan and UBSan built in) of every piece
# with clang into build-fuzz/<piece> and runs each for FUZZ_SECONDS (default 30) seconds. Each piece
# is configured on its own, so a piece whose dependencies are missing is skipped with a warning
# instead of stopping the others. Only the fuzz targets are built, two jobs at a time. Corpora are
# kept in build-fuzz/corpus/<target>. FUZZ_PIECES narrows the pieces (default: host server brokersim).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
top=$root/build-fuzz
seconds=${FUZZ_SECONDS:-30}
pieces=${FUZZ_PIECES:-host server brokersim}
# libstdc++ 12's std::expected needs clang 19 or newer; take it when it is installed.
cxx=clang++
command -v clang++-19 >/dev/null && cxx=clang++-19
if ! cxx=$(command -v "$cxx"); then
  echo "fuzz: no clang++ found; install clang-19" >&2
  exit 1
fi
# Undefined behaviour stops the run like a crash does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Hashed relative to the checkout, so another checkout of the same code reuses the objects.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
fi
mkdir -p "$top"

failed=()
skipped=()
ran=0
for piece in $pieces; do
  [[ -f $root/$piece/CMakeLists.txt ]] || continue
  build=$top/$piece
  if [[ -f $build/CMakeCache.txt ]] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=$cxx\$" "$build/CMakeCache.txt"; then
    rm -rf "$build"  # configured with another compiler
  fi
  if ! cmake -S "$root" -B "$build" -DVARNEL_PIECES="$piece" -DVARNEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" >"$top/$piece-configure.log" 2>&1; then
    echo "fuzz: $piece skipped: it does not configure (see $top/$piece-configure.log)" >&2
    skipped+=("$piece")
    continue
  fi
  grep -h "WARNING" -A2 "$top/$piece-configure.log" >&2 || true
  targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(fuzz_[A-Za-z0-9_]*\).*/\1/p' | sort -u)
  for target in $targets; do
    if ! cmake --build "$build" -j 2 --target "$target" >"$top/$target-build.log" 2>&1; then
      echo "fuzz: $target does not build (see $top/$target-build.log)"
      failed+=("$target")
      continue
    fi
    bin=$(find "$build" -type f -name "$target" -perm -u+x | head -n1)
    corpus=$top/corpus/$target
    mkdir -p "$corpus"
    echo "=== $target (${seconds}s)"
    ran=$((ran + 1))
    # Findings (crash-*, leak-*, timeout-*) land in the piece's build folder.
    if ! (cd "$build" && "$bin" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=0 \
        "$corpus" 2>"$top/$target-run.log"); then
      tail -n 40 "$top/$target-run.log"
      failed+=("$target")
    fi
  done
done

if ((${#skipped[@]})); then echo "fuzz: pieces skipped: ${skipped[*]}"; fi
if ((${#failed[@]})); then
  echo "fuzz: FAILED ${failed[*]}"
  exit 1
fi
if ((ran == 0)); then
  echo "fuzz: no fuzz targets configured"
  exit 0
fi
echo "fuzz: $ran targets ran ${seconds}s each without a finding"
