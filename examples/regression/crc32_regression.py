"""What the regression example builds and runs, shared by its build step
(build_tb.py) and its tests (test_crc32_regression.py).

The library and the SystemVerilog package are a build tree's when
TAVRIK_LIB_DIR and TAVRIK_SV_DIR are set (run.sh sets them), else the
installed Tavrik's.
"""
import os
from pathlib import Path

HERE = Path(__file__).resolve().parent
SEEDS = range(1, 21)
# The seed whose run corrupts a byte on its way into the unit.
PLANTED_SEEDS = {13}
# About a second a run on the 2-CPU KVM VM of this workplace.
MESSAGES = 5000
TIMEOUT_S = 300

BUILD = dict(
    sources=[HERE.parent / "crc32" / "crc32_unit.sv", HERE / "crc32_regress_tb.sv"],
    top="crc32_regress_tb",
    options=["--timing"],
    lib_dir=os.environ.get("TAVRIK_LIB_DIR") or None,
    sv_dir=os.environ.get("TAVRIK_SV_DIR") or None,
    jobs=int(os.environ.get("JOBS", "2")),
    # The simulation imports crc32_scoreboard from here, whatever its
    # working directory.
    env={"PYTHONPATH": str(HERE)},
)


def plusargs(seed):
    return [f"+messages={MESSAGES}"] + (["+inject_error"] if seed in PLANTED_SEEDS else [])
