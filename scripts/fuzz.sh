#!/usr/bin/env bash
# Builds the libFuzzer targets of the readers with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (or $FUZZ_BUILD_DIR) and runs each for a bounded
# time: FUZZ_SECONDS per target (default 20). Each first replays its kept faults
# (fuzz/regressions/<target>), then fuzzes from its seed corpus (fuzz/corpus/<target>, not
# changed: new inputs go to the build folder). A crash, hang (FUZZ_TIMEOUT seconds for one
# input, default 5) or runaway memory stops the script with the input in build-fuzz/artifacts.
#   bash scripts/fuzz.sh                    all targets, 20 s each (what CI runs)
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh be_dat range_table
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
timeout="${FUZZ_TIMEOUT:-5}"
jobs="${JOBS:-$(nproc)}"
targets=("$@")
((${#targets[@]})) || targets=(free_format input_dat range_table be_dat measurement_csv table_cache law_table)

CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANDELITE_BUILD_FUZZERS=ON -DKORVANDELITE_BUILD_TESTS=OFF -DKORVANDELITE_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzz}"

# fontconfig keeps its cache to the end of the process (see scripts/sanitize.sh).
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan_suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  exe="$build/fuzz/${t}_fuzz"
  regressions="$root/fuzz/regressions/$t"
  if [[ -d "$regressions" ]] && compgen -G "$regressions/*" >/dev/null; then
    echo "== $t: kept faults"
    "$exe" -timeout="$timeout" -rss_limit_mb=2048 "$regressions"/*
  fi
  work="$build/corpus/$t"
  mkdir -p "$work"
  echo "== $t: fuzzing for $seconds s (log: $build/$t.log)"
  status=0
  "$exe" "$work" "$root/fuzz/corpus/$t" -max_total_time="$seconds" -timeout="$timeout" \
    -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" >"$build/$t.log" 2>&1 || status=$?
  if ((status != 0)); then
    tail -n 60 "$build/$t.log" >&2
    echo "fuzz target $t failed (status $status); the input is in $build/artifacts" >&2
    exit 1
  fi
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$build/$t.log" || true
done
