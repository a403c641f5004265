#!/usr/bin/env bash
# Checks what the libraries of a Tavrik wheel load from the machine: every
# library they name is in the wheel itself, or is libpython, glibc or the C++
# runtime; none carries debug information.
#
#   scripts/check-wheel-libs.sh WHEEL
#
# Reads the wheel's ELF files (readelf), runs nothing from it. Exit status 1
# names each library found outside those.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 WHEEL" >&2
  exit 2
fi
wheel=$(realpath "$1")
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
/usr/bin/python3 -m zipfile -e "$wheel" "$unpacked"

# The system's part of the C and C++ runtime, and the embedded interpreter.
allowed='^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1|ld-linux-x86-64\.so\.2|libstdc\+\+\.so\.6|libgcc_s\.so\.1|libpython3\.[0-9]+\.so\.1\.0)$'
mapfile -t elves < <(find "$unpacked" -type f -name '*.so*')
shipped=()
for elf in "${elves[@]}"; do
  shipped+=("$(basename "$elf")")
done

ok=1
found_library=0
for elf in "${elves[@]}"; do
  name=${elf#"$unpacked"/}
  [ "$(basename "$elf")" = libtavrik.so ] && found_library=1
  headers=$(readelf -d "$elf")
  while read -r needed; do
    if grep -Eq "$allowed" <<<"$needed" || printf '%s\n' "${shipped[@]}" | grep -qxF "$needed"; then
      continue
    fi
    echo "check-wheel-libs: $name needs $needed, which is neither in the wheel nor part of the system's runtime" >&2
    ok=0
  done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$headers")
  if readelf -S "$elf" | grep -q '\.debug_'; then
    echo "check-wheel-libs: $name carries debug information" >&2
    ok=0
  fi
done
if [ $found_library -eq 0 ]; then
  echo "check-wheel-libs: no libtavrik.so in $wheel" >&2
  ok=0
fi
if [ $ok -eq 1 ]; then
  echo "check-wheel-libs: $(basename "$wheel"): ${#elves[@]} libraries, each loads only the wheel's own, libpython and the system's C/C++ runtime; no debug information"
fi
[ $ok -eq 1 ]
