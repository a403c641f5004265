"""A stand-in Verilator for the build and the plugin tests: it answers
--version and --getenv as Debian's 5.006 does, logs each build it is asked
for, and leaves where Verilator would an executable that replays a
recorded log (+log=PATH) and exits with +exit=N (default 0), or
sends itself +signal=NAME."""
import stat
from pathlib import Path

import pytest

pytest_plugins = ["pytester"]

LOGS = Path(__file__).resolve().parent / "logs"

STAND_IN = r"""#!/usr/bin/env bash
case "$1" in
  --version) echo "Verilator 5.006 2023-01-22 rev (Debian 5.006-3)"; exit 0 ;;
  --getenv) echo "$STAND_IN_ROOT"; exit 0 ;;
esac
echo "$*" >>"$STAND_IN_LOG"
[ -z "${STAND_IN_FAIL:-}" ] || { echo "%Error: tb.sv:1: stand-in failure"; exit 1; }
mdir= out=
while [ $# -gt 0 ]; do
  case "$1" in --Mdir) mdir=$2; shift ;; -o) out=$2; shift ;; esac
  shift
done
mkdir -p "$mdir"
cat >"$mdir/$out" <<'TB'
#!/bin/sh
code=0
for arg; do
  case "$arg" in
    +log=*) cat "${arg#+log=}" ;;
    +exit=*) code=${arg#+exit=} ;;
    +signal=*) sig=${arg#+signal=} ;;
  esac
done
echo "ran $*"
[ -z "${sig:-}" ] || kill -s "$sig" $$
exit "$code"
TB
chmod +x "$mdir/$out"
"""


class StandIn:
    def __init__(self, tmp_path: Path):
        root = tmp_path / "root"
        (root / "include").mkdir(parents=True)
        (root / "include" / "verilated.mk").write_text("CFG_CXXFLAGS_STD_NEWEST = -std=gnu++17\n")
        self.root = root
        self.verilator = tmp_path / "verilator"
        self.verilator.write_text(STAND_IN)
        self.verilator.chmod(self.verilator.stat().st_mode | stat.S_IEXEC)
        self.sv_dir, self.lib_dir = tmp_path / "sv", tmp_path / "lib"
        self.sv_dir.mkdir()
        self.lib_dir.mkdir()
        (self.sv_dir / "tavrik_pkg.sv").write_text("package tavrik_pkg; endpackage\n")
        (self.sv_dir / "tavrik_value.svh").write_text("// value\n")
        self.source = tmp_path / "tb.sv"
        self.source.write_text("module tb; endmodule\n")
        self.cache_dir = tmp_path / "cache"
        self.log = tmp_path / "builds.log"

    def build_options(self) -> dict:
        return dict(sources=[self.source], top="tb", verilator=str(self.verilator), cache_dir=self.cache_dir,
                    lib_dir=self.lib_dir, sv_dir=self.sv_dir)

    def builds(self) -> list:
        return self.log.read_text().splitlines() if self.log.exists() else []


@pytest.fixture
def stand_in(tmp_path, monkeypatch) -> StandIn:
    found = StandIn(tmp_path)
    monkeypatch.setenv("STAND_IN_LOG", str(found.log))
    monkeypatch.setenv("STAND_IN_ROOT", str(found.root))
    return found
