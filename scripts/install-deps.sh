#!/usr/bin/env bash
# Installs, on a Debian 12 machine, every package Tavrik needs to build, test,
# benchmark and run its examples (debootstrap: the clean-machine test of the
# wheel). Only missing packages are installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  protobuf-compiler libprotobuf-dev
  python3.11 libpython3.11-dev python3-numpy pybind11-dev
  libgoogle-glog-dev
  libboost-dev libboost-thread-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  verilator
  python3.11-venv ninja-build
  clang-14 libclang-rt-14-dev
  debootstrap
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
