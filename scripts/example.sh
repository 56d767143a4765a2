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
  echo
  echo "the Python package is in $python_dir; to use it:"
  echo "  export PYTHONPATH=$python_dir"
  echo "  /usr/bin/python3 -c 'import korvandelite; print(korvandelite.run(energy=5, time=7, vb=1.2, angle=60).major_axis_um)'"
  echo "  /usr/bin/python3 -m korvandelite.figures $out   # the figures of this run, into its folder"
fi
