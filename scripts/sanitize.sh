#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# (or $ASAN_BUILD_DIR) and runs the whole test suite there; the end-to-end tests run the
# instrumented program too. Any sanitizer report fails its test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ASAN_BUILD_DIR:-$root/build-asan}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANDELITE_SANITIZE=ON >/dev/null
jobs="${JOBS:-$(nproc)}"
cmake --build "$build" -j "$jobs"
# Leak checking stays on; fontconfig keeps its font cache for the life of the process and
# frees none of it at exit (cairo's text goes through it), which LeakSanitizer would report
# as a leak of ours: scripts/lsan_suppressions.txt names that library alone.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan_suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
