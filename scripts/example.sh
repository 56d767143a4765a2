#!/usr/bin/env bash
# Sets up, builds, and runs the shipped example in out/example: parameters from
# examples/INPUT.DAT, the typed answers from examples/answers.txt.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
out="$root/out/example"
rm -rf "$out"
mkdir -p "$out"
cp "$root/examples/INPUT.DAT" "$out/"
cd "$out"
"${BUILD_DIR:-$root/build}/korvandelite" --no-wait < "$root/examples/answers.txt"
echo
echo "files written in $out:"
ls -l "$out"
python_dir="${BUILD_DIR:-$root/build}/python"
if [[ -d "$python_dir/korvandelite" ]]; then
  # Debian's python3 finds the package of this build through a path file in the user's own
  # site folder: other users, and this user's other checkouts, are left as they were unless
  # a line below says otherwise.
  site="$(/usr/bin/python3 -s -c 'import site; print(site.getusersitepackages())')"
  pth="$site/korvandelite-build.pth"
  named=""
  [[ -f "$pth" ]] && named="$(head -n 1 "$pth")"
  echo
  if [[ -n "$named" && "$named" != "$python_dir" && "${KORVANDELITE_REPOINT:-}" != 1 ]]; then
    echo "$pth names another build ($named); it is left as it is."
    echo "To import this build's package instead: KORVANDELITE_REPOINT=1 bash scripts/example.sh, or"
    echo "  export PYTHONPATH=$python_dir"
  elif mkdir -p "$site" 2>/dev/null && echo "$python_dir" >"$pth.tmp.$$" 2>/dev/null && mv -f "$pth.tmp.$$" "$pth"; then
    if [[ -n "$named" && "$named" != "$python_dir" ]]; then
      echo "$pth named another build ($named); it now names this one."
    fi
    echo "the Python package of $python_dir is importable by /usr/bin/python3 for $(id -un) ($pth):"
  else
    rm -f "$pth.tmp.$$"
    echo "the Python package is in $python_dir; to use it: export PYTHONPATH=$python_dir"
  fi
  # Earlier versions of this script wrote the path file machine-wide.
  machine_pth="$(/usr/bin/python3 -s -c 'import site; print(site.getsitepackages()[0])')/korvandelite-build.pth"
  if [[ -f "$machine_pth" ]]; then
    echo "note: $machine_pth (for every user of the machine) names $(head -n 1 "$machine_pth"); this script no longer writes it"
  fi
  echo "  /usr/bin/python3 -c 'import korvandelite; print(korvandelite.run(energy=5, time=7, vb=1.2, angle=60).major_axis_um)'"
  echo "  /usr/bin/python3 -m korvandelite.figures $out   # the figures of this run, into its folder"
fi
