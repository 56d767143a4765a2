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
  # Debian's python3 finds the package of this build through a path file in its local
  # site folder (written where that folder can be written, as root on a fresh machine).
  site="$(/usr/bin/python3 -c 'import site; print(site.getsitepackages()[0])')"
  if mkdir -p "$site" 2>/dev/null && echo "$python_dir" >"$site/korvandelite-build.pth" 2>/dev/null; then
    echo
    echo "the Python package of $python_dir is importable by /usr/bin/python3 ($site/korvandelite-build.pth):"
  else
    echo
    echo "the Python package is in $python_dir; to use it: export PYTHONPATH=$python_dir"
  fi
  echo "  /usr/bin/python3 -c 'import korvandelite; print(korvandelite.run(energy=5, time=7, vb=1.2, angle=60).major_axis_um)'"
  echo "  /usr/bin/python3 -m korvandelite.figures $out   # the figures of this run, into its folder"
fi
