#!/usr/bin/env bash
# The host's unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, in their own build
# folder (build-asan) so the normal build is untouched.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-asan
cmake -S "$root" -B "$build" -DVARNEL_SANITIZE=ON -DVARNEL_PIECES=host -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j 2
# GLib and WebKit keep some memory until exit on purpose; leaks are not what these tests look for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" -L host-unit --output-on-failure -j 2
