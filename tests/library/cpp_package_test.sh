#!/usr/bin/env bash
# Installs the build into a temporary prefix with `cmake --install`, configures and builds
# examples/cpp against it from a folder outside the source tree, and runs the example: the
# README example's axes, and the inversion of its opening back to 5 MeV and 60 degrees.
set -euo pipefail
build=$1 source=$2 compiler=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/examples/cpp" -B "$work/example" -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$work/example" >/dev/null
# The installed range tables, not the source tree's.
output=$(env -u KORVANDELITE_DATA "$work/example/readme_track")
echo "$output"
grep -qx 'flag=1 major_um=11.6828 minor_um=9.63047 depth_um=14.2301' <<<"$output"
grep -q '^solution energy_MeV=5 angle_deg=60' <<<"$output"
