#!/usr/bin/env bash
# Installs every Debian package that building, testing, training and running Tolvane need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential cmake ninja-build pkg-config git
  qtbase5-dev qtbase5-dev-tools libqt5test5
  libopencv-dev
  libsqlite3-dev sqlite3
  libturbojpeg0-dev libyuv-dev
  libuvc-dev libusb-1.0-0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  xvfb xauth fonts-wqy-zenhei
  python3 python3-torch python3-numpy python3-opencv
)

apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
