#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, when they are missing (run as root).
set -euo pipefail

packages=(g++ cmake make pkg-config libcairo2-dev googletest libgtest-dev libbenchmark-dev
          fonts-dejavu-core nlohmann-json3-dev libpng-dev zlib1g-dev
          libisal-dev               # ISA-L's igzip, the PNG bands' deflate
          libcli11-dev libssl-dev   # the command line; SHA-256 of the range tables (libcrypto)
          python3                   # the end-to-end tests read the CSV and JSON outputs back
          libnlopt-dev libnlopt-cxx-dev  # the optimiser of invert and fit
          libtoml11-dev librandom123-dev  # exposure configurations; reproducible random streams
          clang libclang-rt-14-dev  # clang and its libFuzzer runtime for scripts/fuzz.sh
          libsdl2-dev libx11-dev    # the desktop window
          xvfb xdotool xfonts-base  # its test on a virtual display (the question box needs X fonts)
          python3 python3-dev pybind11-dev python3-pybind11  # the Python module, for /usr/bin/python3
          python3-numpy python3-matplotlib python3-pytest   # its package, figures and tests
          librandom123-dev          # reproducible random streams (the noise of the images)
          python3-scipy)            # the README's simple track counter (connected blobs)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another install holding the package manager's lock is waited for, up to 10 minutes.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
