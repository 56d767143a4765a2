#!/usr/bin/env bash
# Times whole runs with the literal steps (--literal) and with the fast ones, side by side in
# one sitting, and prints the ratios and the peak resident memory: scripted runs on 2 cores
# (taskset) when there are more, the start-up on empty input, a batch of varied dialogue runs
# (scripts/varied_runs.py, fixed seed) and the heavy run on 1, 2, 4 and all cores; and the
# README example with pictures against itself without them, and the heavy run's fast form on
# 4 cores against 2; with INSTRUCTIONS=1 also the instructions of whole runs (valgrind).
# Builds into build/ (or $BUILD_DIR) first. REPEAT runs of each (default 3), the fastest
# counted; BATCH runs in the batch (default 200).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
repeat="${REPEAT:-3}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target korvandelite >/dev/null
exe="$build/korvandelite"
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }
pin=()
if command -v taskset >/dev/null && (( $(nproc) > 2 )); then pin=(taskset -c 0,1); fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

law="--detector C --law 1 --energy 5.0 --time 7.0 --vb 1.2 --angle 60"
declare -A runs=(
  [1-typical-track]="$law --planes 5 --points 10 --fineness 2 --pictures none"
  [2-readme-example]="$law --planes 10 --points 20 --fineness 2"
  [3-heavy]="$law --planes 100 --points 200 --fineness 1"
)

# Prints "seconds kilobytes" of the fastest of $repeat runs.
measure() {
  local best="" mem=""
  for ((r = 0; r < repeat; ++r)); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    local start=$EPOCHREALTIME
    "${pin[@]}" /usr/bin/time -f "%M" -o "$work/time" "$exe" run "$@" --out "$work/out" >/dev/null
    local end=$EPOCHREALTIME
    local s k
    s=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.4f", b - a}')
    read -r k <"$work/time"
    if [[ -z "$best" ]] || awk "BEGIN{exit !($s < $best)}"; then best=$s; mem=$k; fi
  done
  echo "$best $mem"
}

printf "%-18s %10s %10s %8s %12s\n" run literal_s fast_s ratio fast_peak_MB
for name in $(printf "%s\n" "${!runs[@]}" | sort); do
  read -r ls lm <<<"$(measure ${runs[$name]} --literal)"
  read -r fs fm <<<"$(measure ${runs[$name]})"
  awk -v n="$name" -v l="$ls" -v f="$fs" -v m="$fm" \
    'BEGIN{printf "%-18s %10.4f %10.4f %8.1f %12.1f\n", n, l, f, (f > 0 ? l / f : 0), m / 1024}'
done
echo "(typical-track: track formation and optics without files or pictures; times are wall"
echo " times of the whole process, the fastest of $repeat runs${pin:+, on cores 0 and 1})"

# Seconds of the fastest of $repeat runs of a command.
fastest() {
  local best=""
  for ((r = 0; r < repeat; ++r)); do
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    local end=$EPOCHREALTIME
    local s
    s=$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.5f", b - a}')
    if [[ -z "$best" ]] || awk "BEGIN{exit !($s < $best)}"; then best=$s; fi
  done
  echo "$best"
}
ratio_line() {
  awk -v n="$1" -v l="$2" -v f="$3" 'BEGIN{printf "%-18s %10.4f %10.4f %8.1f\n", n, l, f, (f > 0 ? l / f : 0)}'
}

# The README example's pictures: the fast run with PNG and SVG against the same run without
# pictures, on all cores, medians of PAIRS runs taken in turn (the machine may be shared).
readme_run() {
  rm -rf "$work/pictures" && mkdir -p "$work/pictures"
  local start=$EPOCHREALTIME
  "$exe" run ${runs[2-readme-example]} --out "$work/pictures" "$@" >/dev/null
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN{printf "%.5f\n", b - a}'
}
median() { sort -n | awk '{v[NR] = $1} END{print v[int((NR + 1) / 2)]}'; }
with_pictures=() without_pictures=()
for ((r = 0; r < ${PAIRS:-21}; ++r)); do
  with_pictures+=("$(readme_run)")
  without_pictures+=("$(readme_run --pictures none)")
done
echo
printf "%-18s %10s %10s %8s\n" run no_pics_s pics_s ratio
awk -v n="readme-pictures" -v l="$(printf "%s\n" "${without_pictures[@]}" | median)" \
  -v f="$(printf "%s\n" "${with_pictures[@]}" | median)" \
  'BEGIN{printf "%-18s %10.4f %10.4f %8.1f\n", n, l, f, (l > 0 ? f / l : 0)}'
echo "(readme-pictures: the README example with PNG and SVG against --pictures none, all"
echo " cores, medians of ${PAIRS:-21} pairs)"

echo
printf "%-18s %10s %10s %8s\n" run literal_s fast_s ratio
# Not pinned: taskset would add its own start to the one measured.
start_up() { "$exe" --no-wait --no-window "$@" </dev/null; }
ratio_line start-up "$(fastest start_up --literal)" "$(fastest start_up)"

batch="$work/batch"
python3 "$root/scripts/varied_runs.py" "$batch" "${BATCH:-200}"
run_batch() {
  for d in "$batch"/run*; do
    (cd "$d" && "${pin[@]}" "$exe" --no-wait --no-window "$@" <answers.txt >/dev/null 2>&1 || true)
  done
}
ratio_line "varied-batch" "$(fastest run_batch --literal)" "$(fastest run_batch)"

heavy() {
  rm -rf "$work/heavy" && mkdir -p "$work/heavy"
  taskset -c "$1" "$exe" run ${runs[3-heavy]} --out "$work/heavy" "${@:2}"
}
all=$(($(nproc) - 1))
for cores in 0 0,1 0-3 "0-$all"; do
  ratio_line "heavy cores $cores" "$(fastest heavy "$cores" --literal)" "$(fastest heavy "$cores")"
done
echo "(start-up: the dialogue on empty input; varied-batch: ${BATCH:-200} dialogue runs of"
echo " scripts/varied_runs.py one after another, pictures as the dialogue draws them)"

# The heavy run's gain from 2 to 4 cores, the fast form.
two=$(fastest heavy 0,1)
four=$(fastest heavy 0-3)
awk -v a="$two" -v b="$four" 'BEGIN{printf "\n%-18s %10s %10s %8s\n%-18s %10.4f %10.4f %8.2f\n", "run", "2_cores_s", "4_cores_s", "ratio", "heavy 2->4 cores", a, b, (b > 0 ? a / b : 0)}'

# With INSTRUCTIONS=1, the instructions of whole runs under valgrind's callgrind: the check
# that the machine's other load does not enter (threads are counted together).
if [[ "${INSTRUCTIONS:-0}" == 1 ]] && command -v valgrind >/dev/null; then
  echo
  printf "%-24s %16s\n" run instructions
  count() {
    rm -rf "$work/count" && mkdir -p "$work/count"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$exe" run "$@" --out "$work/count" 2>&1 >/dev/null |
      awk '/Collected/ {print $4}'
  }
  printf "%-24s %16s\n" readme-pictures "$(count ${runs[2-readme-example]})"
  printf "%-24s %16s\n" readme-no-pictures "$(count ${runs[2-readme-example]} --pictures none)"
  printf "%-24s %16s\n" heavy "$(count ${runs[3-heavy]})"
fi
