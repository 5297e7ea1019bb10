#!/usr/bin/env bash
# Installs what Tavrin needs to build, test and run, on Debian 12 or later.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config clang
  qt6-base-dev qt6-image-formats-plugins fonts-dejavu-core
  libgtest-dev libbenchmark-dev
  # Pictures and JSON, below the window
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev nlohmann-json3-dev
  # The Python module and its tests
  pybind11-dev python3-dev python3-numpy python3-pytest
  # The video tools the frame stream's tests read it back with
  ffmpeg gstreamer1.0-tools gstreamer1.0-plugins-good
)
scripts/install-missing.sh "${packages[@]}"
