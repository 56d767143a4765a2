#!/usr/bin/env bash
# Builds the Google Benchmark suite into build-bench/ (or $BUILD_DIR) and runs it; extra
# arguments go to the benchmark (e.g. --benchmark_filter=EtchedLength). --build-only builds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANDELITE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target korvandelite_bench
if [[ "${1:-}" == "--build-only" ]]; then exit 0; fi
"$build/bench/korvandelite_bench" "$@"
