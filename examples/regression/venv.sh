#!/usr/bin/env bash
# Prints the python of a virtualenv that holds what the regression runner
# needs beyond the standard library (pytest, pytest-xdist, dask,
# distributed), creating it under BUILD_DIR/regress-venv from Debian's
# Python 3.11 when it is missing or its requirements changed.
#
#   examples/regression/venv.sh BUILD_DIR
#
# The example and the runner's unit tests share it; a lock keeps two of
# them (ctest -j) from creating it at the same time.
set -euo pipefail

build=${1:?usage: venv.sh BUILD_DIR}
venv=$build/regress-venv
# The versions the example is run with; `pip install tavrik[regress]` takes
# any recent ones.
requirements="pytest==9.2.0 pytest-xdist==3.8.0 dask==2026.8.0 distributed==2026.8.0"

mkdir -p "$build"
exec 9>"$build/regress-venv.lock"
flock 9
if [ ! -x "$venv/bin/python" ] || [ "$(cat "$venv/requirements.txt" 2>/dev/null)" != "$requirements" ]; then
  rm -rf "$venv"
  /usr/bin/python3.11 -m venv "$venv" >&2
  # shellcheck disable=SC2086  # one word per requirement
  "$venv/bin/python" -m pip install --quiet --disable-pip-version-check $requirements >&2
  echo "$requirements" >"$venv/requirements.txt"
fi
echo "$venv/bin/python"
