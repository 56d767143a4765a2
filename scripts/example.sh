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
