#!/usr/bin/env bash
# Rewrites the expected results of every whole-run case under tests/golden/ from the current
# program: console.txt, stderr.txt (only when the run writes to standard error), the data files
# the run writes (Contour.dat, TRACK_COORDINATES.DAT, 3_D.DAT, BE.DAT) and the status and
# writes lines of case.txt. A case's inputs (answers.txt, INPUT.DAT, the comment lines and the
# arguments line of case.txt) are kept.
#
# Run it only for a change that is meant to alter results, and say in the commit why the
# results changed and which cases moved (git diff --stat tests/golden shows them); a change
# not meant to alter results must pass tests/end_to_end/golden_test.cpp as it is.
#
#   bash scripts/regenerate_golden.sh              # builds into build/ (or $BUILD_DIR) first
#   bash scripts/regenerate_golden.sh BUILD_DIR    # uses the korvandelite already built there
#   CASES="fine_40x80 shallow_track" bash scripts/regenerate_golden.sh   # only these cases
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
golden="$root/tests/golden"
data_files=(TRACK_COORDINATES.DAT Contour.dat 3_D.DAT BE.DAT)

if [[ $# -ge 1 ]]; then
  build="$(cd "$1" && pwd)"
else
  build="${BUILD_DIR:-$root/build}"
  BUILD_DIR="$build" bash "$root/scripts/build.sh"
fi
program="$build/korvandelite"
[[ -x "$program" ]] || { echo "regenerate_golden: no korvandelite in $build" >&2; exit 1; }

# The cases read the shipped range tables, whatever the caller's environment names; messages
# that name the data folder or the working folder hold <data> and <work> instead, so that the
# expected text does not depend on where the checkout or the temporary folder is.
export KORVANDELITE_DATA="$root/data"

# Escapes a text for a sed pattern.
pattern() { printf '%s' "$1" | sed 's/[][\\.*^$|]/\\&/g'; }

# Copies a console text with the two folders replaced by their placeholders.
copy_text() {
  sed -e "s|$(pattern "$KORVANDELITE_DATA")|<data>|g" -e "s|$(pattern "$3")|<work>|g" "$1" >"$2"
}

regenerate() {
  local case_dir="$1" name
  name="$(basename "$case_dir")"
  [[ -f "$case_dir/answers.txt" && -f "$case_dir/case.txt" ]] || {
    echo "regenerate_golden: $name has no answers.txt or case.txt" >&2
    return 1
  }
  local arguments
  arguments="$(sed -n 's/^arguments:[[:space:]]*//p' "$case_dir/case.txt")"
  [[ -n "$arguments" ]] || arguments="--no-wait"

  local work
  work="$(mktemp -d)"
  [[ -f "$case_dir/INPUT.DAT" ]] && cp "$case_dir/INPUT.DAT" "$work/"
  local status=0
  # shellcheck disable=SC2086  # the arguments are words of their own
  (cd "$work" && timeout 120 "$program" $arguments <"$case_dir/answers.txt" >.stdout 2>.stderr) || status=$?

  copy_text "$work/.stdout" "$case_dir/console.txt" "$work"
  if [[ -s "$work/.stderr" ]]; then
    copy_text "$work/.stderr" "$case_dir/stderr.txt" "$work"
  else
    rm -f "$case_dir/stderr.txt"
  fi
  local written=()
  for file in "${data_files[@]}"; do
    if [[ -f "$work/$file" ]]; then
      cp "$work/$file" "$case_dir/$file"
      written+=("$file")
    else
      rm -f "$case_dir/$file"
    fi
  done
  rm -rf "$work"

  # The inputs of case.txt stay; the results are written after them.
  local kept
  kept="$(grep -v -e '^status:' -e '^writes:' "$case_dir/case.txt")"
  {
    printf '%s\n' "$kept"
    printf 'status: %s\n' "$status"
    if [[ ${#written[@]} -gt 0 ]]; then printf 'writes: %s\n' "${written[*]}"; else printf 'writes:\n'; fi
  } >"$case_dir/case.txt"
  printf '%-24s status %s, writes %s\n' "$name" "$status" "${written[*]:-nothing}"
}

if [[ -n "${CASES:-}" ]]; then
  for name in $CASES; do regenerate "$golden/$name"; done
else
  for case_dir in "$golden"/*/; do regenerate "${case_dir%/}"; done
fi
du -sh "$golden"
