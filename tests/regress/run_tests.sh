#!/usr/bin/env bash
# Runs the regression runner's unit tests with pytest, in the virtualenv
# that examples/regression/venv.sh makes under BUILD_DIR (pytest is not part
# of Debian's Python here).
#
#   tests/regress/run_tests.sh BUILD_DIR [PYTEST ARGS...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:?usage: run_tests.sh BUILD_DIR [PYTEST ARGS...]}
shift
python=$(bash "$repo/examples/regression/venv.sh" "$build")
export PYTHONPATH="$repo/python" PYTHONDONTWRITEBYTECODE=1
exec "$python" -m pytest -p no:cacheprovider --rootdir "$here" -q "$@" "$here"
