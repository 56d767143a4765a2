#!/usr/bin/env bash
# Times a 1000-combination sweep (geometry only, 2 threads) against dialogue runs of the
# same parameters with the reference (step-by-step) searches, and prints the ratio. The
# dialogue runs are timed on a sample of the grid and scaled to 1000.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="$(realpath -m "${BUILD_DIR:-$root/build}")/korvandelite"
[[ -x "$exe" ]] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sample="${SAMPLE:-20}"

energies=(1 2 3 4 5 6 7 8 9 10)
times=(3 4 5 6 7 8 9 10 11 12)
angles=(45 50 55 60 65 70 75 80 85 90)

start=$(date +%s.%N)
"$exe" sweep --law 1 --energy 1:10:1 --time 3:12:1 --vb 1.2 --angle 45:90:5 \
  --planes 5 --points 10 --fineness 2 --threads 2 --out "$work/sweep.csv" >/dev/null
sweep=$(awk "BEGIN { print $(date +%s.%N) - $start }")

RANDOM=7
total=0
for ((i = 0; i < sample; i++)); do
  e=${energies[RANDOM % 10]} t=${times[RANDOM % 10]} a=${angles[RANDOM % 10]}
  mkdir -p "$work/run$i"
  printf 'C\n%s\n%s\n1.2\n%s\n' "$e" "$t" "$a" > "$work/run$i/INPUT.DAT"
  start=$(date +%s.%N)
  (cd "$work/run$i" && printf 'F\n1\nD\n5\n10\n2\n\n\n' | "$exe" --no-wait --literal >/dev/null 2>&1 || true)
  total=$(awk "BEGIN { print $total + $(date +%s.%N) - $start }")
done
dialogue=$(awk "BEGIN { print $total * 1000 / $sample }")
printf 'sweep of 1000 combinations, 2 threads:        %8.2f s\n' "$sweep"
printf '1000 literal dialogue runs (from %d sampled): %8.2f s\n' "$sample" "$dialogue"
printf 'ratio: %.1f (target at least 50)\n' "$(awk "BEGIN { print $dialogue / $sweep }")"
