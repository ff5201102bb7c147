#!/usr/bin/env bash
# The host's unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, in their own build
# folder (build-asan) so the normal build is untouched; then a short run of every fuzz target of
# every piece (the libFuzzer builds carry ASan and UBSan too), FUZZ_SECONDS (default 5) each.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-asan
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Hashed relative to the checkout, so another checkout of the same code reuses the objects.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
fi
# The "sanitize" preset of CMakePresets.json: build-asan, Debug, VARNEL_SANITIZE=ON, the host alone.
(cd "$root" && cmake --preset sanitize "${launcher[@]}" >/dev/null)
cmake --build "$build" -j 2
# GLib and WebKit keep some memory until exit on purpose; leaks are not what these tests look for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir "$build" -L host-unit --output-on-failure -j 2 || status=1

# The fuzz targets set their own sanitizer options; leaks found while fuzzing are findings.
FUZZ_SECONDS=${FUZZ_SECONDS:-5} env -u ASAN_OPTIONS "$root/scripts/fuzz.sh" || status=1
exit $status
