#!/usr/bin/env bash
# Proves a Tavrik wheel on a clean machine: a minimal Debian 12 root holding
# only what a user of the wheel needs (python3 with venv and its shared
# libpython, verilator, and the g++ and make that Verilator calls), none of
# the build's packages (protobuf, glog, gflags, Boost, pybind11, CMake).
# Inside it (chroot): a virtualenv, `pip install --no-index WHEEL`,
# `tavrik-config --verilator-args`, what the installed library loads, and the
# CRC-32 and typed examples verilated with tavrik-config's output alone, which
# must pass. Prints each step's time and the root's size.
#
#   scripts/test-clean-machine.sh WHEEL
#
# A cp311 wheel runs under the root's own Python (Debian's 3.11). A wheel for
# another minor version runs under that interpreter of this machine
# (TAVRIK_CLEAN_PYTHON, default pyenv's newest of that version), copied into
# the root at the same path, as a user's own build of Python would be: the
# wheel built from it finds its libpython and standard library there.
#
# The root is made with debootstrap from Debian's mirror on the first run
# (about 5 minutes) and kept for the next ones: TAVRIK_CLEAN_ROOT, default
# <repo>/build/clean-root; it is made again when the package list below
# changes. TAVRIK_DEBIAN_MIRROR picks the mirror. Needs root (debootstrap,
# chroot, mount) and debootstrap (scripts/install-deps.sh installs it).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 WHEEL" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    exec sudo --preserve-env=TAVRIK_CLEAN_ROOT,TAVRIK_DEBIAN_MIRROR,TAVRIK_CLEAN_PYTHON,JOBS "$0" "$@"
  fi
  echo "test-clean-machine: needs root (debootstrap, chroot and mount)" >&2
  exit 1
fi
wheel=$(realpath "$1")
root=$(realpath -m "${TAVRIK_CLEAN_ROOT:-$repo/build/clean-root}")
mirror=${TAVRIK_DEBIAN_MIRROR:-http://deb.debian.org/debian}
jobs=${JOBS:-$(nproc)}
# What a user of the wheel installs: Debian's python3 runs without its
# shared libpython, which the library embeds, so that comes by name.
packages=python3,python3-venv,libpython3.11,verilator,g++,make
# The build's packages, none of which may be in the root.
build_only='^(libprotobuf|libprotoc|protobuf-|libgoogle-glog|libgflags|libboost|libunwind|pybind11|python3-pybind11|cmake)'
logs=$root.logs
inside=/tavrik-test

started_all=$SECONDS
# step NAME COMMAND...: runs COMMAND with its output in a log, prints the
# step's time; on failure shows the log's end and ends the test.
step() {
  local name=$1; shift
  local log
  log=$logs/$(tr -c 'a-zA-Z0-9\n' - <<<"$name").log
  local started=$SECONDS
  last_log=$log
  if "$@" >"$log" 2>&1; then
    echo "clean-machine: $name: ok ($((SECONDS - started)) s)"
  else
    tail -n 40 "$log" >&2
    echo "clean-machine: $name: FAILED after $((SECONDS - started)) s (log: $log)" >&2
    exit 1
  fi
}

mounts_inside() { findmnt -rn -o TARGET | grep -E "^$root(/|$)" || true; }

# A root is reused only when it was finished for this package list; a
# half-made one is made again, never with anything mounted in it.
make_root() {
  if [ -n "$(mounts_inside)" ]; then
    echo "test-clean-machine: something is mounted under $root; unmount it first" >&2
    return 1
  fi
  rm -rf --one-file-system "$root" "$root.partial"
  debootstrap --variant=minbase --include="$packages" bookworm "$root.partial" "$mirror"
  chroot "$root.partial" apt-get clean
  echo "$packages" >"$root.partial/etc/tavrik-clean-root"
  mv "$root.partial" "$root"
}

mount_root() {
  mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
  mountpoint -q "$root/dev" || mount --bind /dev "$root/dev"
}
unmount_root() {
  local target
  for target in "$root/dev" "$root/proc"; do
    if mountpoint -q "$target"; then umount "$target" || umount -l "$target"; fi
  done
}
finish() {
  local status=$?
  unmount_root
  if [ "$status" -eq 0 ]; then
    echo "clean-machine: root $root: $(du -sh --one-file-system "$root" | cut -f1)"
    echo "clean-machine: PASSED in $((SECONDS - started_all)) s"
  fi
}

# in_root COMMAND...: COMMAND in the root, with a clean environment.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 JOBS="$jobs" "$@"
}

mkdir -p "$logs"
if [ -f "$root/etc/tavrik-clean-root" ] && [ "$(cat "$root/etc/tavrik-clean-root")" = "$packages" ]; then
  echo "clean-machine: reusing the Debian 12 root $root"
else
  step "make a Debian 12 root with $packages" make_root
fi
trap finish EXIT
mount_root

build_packages() {
  local found
  found=$(in_root dpkg-query -W -f '${Package}\n' | grep -E "$build_only" || true)
  if [ -n "$found" ]; then
    echo "the root holds packages of the build: $found"
    return 1
  fi
}
step "the root holds none of protobuf, glog, gflags, Boost, unwind, pybind11, CMake" build_packages

copy_material() {
  rm -rf "${root:?}$inside"
  mkdir -p "$root$inside/examples"
  cp "$wheel" "$root$inside/"
  cp -r "$repo/examples/crc32" "$repo/examples/typed" "$root$inside/examples/"
  cp "$repo/scripts/verilate-example.sh" "$root$inside/"
}
step "copy the wheel and the examples in" copy_material
# The interpreter the wheel is for: the root's own, or one copied in.
tag=$(basename "$wheel" | cut -d- -f3)
python=python3
if [ "$tag" != cp311 ]; then
  host_python=${TAVRIK_CLEAN_PYTHON:-$(ls -d "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3."${tag#cp3}".*/bin/python3 2>/dev/null |
                                       sort -V | tail -n1)}
  if [ -z "$host_python" ] || [ ! -x "$host_python" ]; then
    echo "test-clean-machine: no CPython 3.${tag#cp3} on this machine for $tag (set TAVRIK_CLEAN_PYTHON)" >&2
    exit 1
  fi
  prefix=$("$host_python" -c 'import sys; print(sys.base_prefix)')
  copy_python() {
    rm -rf "${root:?}$prefix"
    mkdir -p "$root$(dirname "$prefix")"
    cp -a "$prefix" "$root$prefix"
  }
  if [ -x "$root$prefix/bin/python3" ]; then
    echo "clean-machine: reusing the copy of $prefix in the root"
  else
    step "copy $prefix into the root" copy_python
  fi
  python=$prefix/bin/python3
fi
venv=$inside/venv
config=$venv/bin/tavrik-config
step "python -m venv ($python)" in_root "$python" -m venv "$venv"
step "pip install --no-index $(basename "$wheel")" in_root "$venv/bin/pip" install --no-index "$inside/$(basename "$wheel")"
step "tavrik-config --verilator-args" in_root "$config" --verilator-args
sed 's/^/  /' "$last_log"

# What the installed library loads: each library resolved, and nothing from
# the system but libpython (with what libpython itself loads) and the C/C++
# runtime.
library_loads() {
  local lib site loads system_ok
  lib=$(in_root "$config" --lib)
  site=$(dirname "$(dirname "$(dirname "$lib")")")
  loads=$(in_root ldd "$lib")
  echo "$loads"
  if grep -q "not found" <<<"$loads"; then
    echo "some library of $lib is not found"
    return 1
  fi
  system_ok='^[[:space:]]*(linux-vdso\.so|/lib64/ld-linux|(libc|libm|libdl|libpthread|librt|libstdc\+\+|libgcc_s|libpython3\.[0-9]+)\.so)'
  local libpython name
  libpython=$(sed -n 's/^[[:space:]]*libpython3[^ ]* => \([^ ]*\) .*/\1/p' <<<"$loads")
  while read -r name _; do
    system_ok+="|^[[:space:]]*${name//./\\.}"
  done < <(in_root ldd "$libpython")
  local outside
  outside=$(grep -v -E "=> $site/[^ ]*tavrik\.libs/" <<<"$loads" | grep -v -E "$system_ok" || true)
  if [ -n "$outside" ]; then
    echo "loaded from the system, though the wheel should hold them:"
    echo "$outside"
    return 1
  fi
}
step "the installed library loads only the wheel's libraries, libpython and the C/C++ runtime" library_loads
sed 's/^/  /' "$last_log"

# example NAME: verilated with tavrik-config's output, run from its own
# directory, where its model lives.
run_example() {
  local out
  out=$(in_root bash -c 'cd "$1" && "./obj/$2_tb"' _ "$inside/examples/$1" "$1")
  echo "$out"
  grep -q "$1_tb: PASSED" <<<"$out"
}
step "verilate the CRC-32 example" in_root bash "$inside/verilate-example.sh" "$config" \
  "$inside/examples/crc32" "$inside/examples/crc32/obj"
step "run the CRC-32 example" run_example crc32
grep "_tb: " "$last_log" | sed 's/^/  /'

# The typed example's package is written by the wheel's own gen-sv, and must
# match the committed one.
gen_sv() {
  in_root bash -c 'cd "$1" && "$2" gen-sv alu_model >alu_model_pkg.sv.new' _ "$inside/examples/typed" "$config"
  cmp "$root$inside/examples/typed/alu_model_pkg.sv.new" "$repo/examples/typed/alu_model_pkg.sv"
  mv "$root$inside/examples/typed/alu_model_pkg.sv.new" "$root$inside/examples/typed/alu_model_pkg.sv"
}
step "tavrik-config gen-sv alu_model" gen_sv
step "verilate the typed example" in_root bash "$inside/verilate-example.sh" "$config" \
  "$inside/examples/typed" "$inside/examples/typed/obj"
step "run the typed example" run_example typed
grep "_tb: " "$last_log" | sed 's/^/  /'
