#!/usr/bin/env bash
# Bounded fuzzing: builds every fuzz target with clang and libFuzzer into build-fuzz and runs each
# `fuzz_*` target for FUZZ_SECONDS (default 30) seconds. Corpora are kept in build-fuzz/corpus/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seconds=${FUZZ_SECONDS:-30}
# libstdc++ 12's std::expected needs clang 19 or newer; take it when it is installed.
cxx=clang++
command -v clang++-19 >/dev/null && cxx=clang++-19
cxx=$(command -v "$cxx")
if [[ -f $build/CMakeCache.txt ]] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=$cxx\$" "$build/CMakeCache.txt"; then
  rm -rf "$build"  # configured with another compiler
fi
cmake -S "$root" -B "$build" -DVARNEL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(fuzz_[A-Za-z0-9_]*\).*/\1/p' | sort -u)
if [[ -z $targets ]]; then
  echo "fuzz: no fuzz targets configured"
  exit 0
fi
# shellcheck disable=SC2086
cmake --build "$build" -j 2 --target $targets
failed=()
for target in $targets; do
  bin=$(find "$build" -type f -name "$target" -perm -u+x | head -n1)
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  echo "=== $target (${seconds}s)"
  if ! (cd "$build" && "$bin" -max_total_time="$seconds" -max_len=4096 -timeout=10 "$corpus"); then
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: FAILED ${failed[*]}"
  exit 1
fi
echo "fuzz: all targets ran ${seconds}s without a finding"
