"""Building a Verilator testbench once, with what tavrik-config says the
Verilator in use needs, into the build cache (:mod:`tavrik.regress.cache`).

    tb = build(["dut.sv", "tb.sv"], top="tb", options=["--timing"])
    result = tb.run("smoke", seed=3, plusargs=["+messages=20"], timeout_s=60)

By default the testbench links the installed Tavrik (tavrik-config's
library and SystemVerilog package); ``lib_dir`` and ``sv_dir`` name a build
tree's instead.
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import time
from dataclasses import dataclass, field
from importlib import metadata
from pathlib import Path
from typing import Dict, Mapping, Optional, Sequence, Union

import tavrik_config
from tavrik.regress import cache
from tavrik.regress.result import RunResult
from tavrik.regress.run import RunRequest, execute

PathLike = Union[str, "os.PathLike[str]"]
_STAMP = "build.json"
# A seed reaches the testbench as both: +seed=S for its own $urandom(seed),
# and Verilator's seed for everything else random.
DEFAULT_SEED_PLUSARGS = ("+seed={seed}", "+verilator+seed+{seed}")


class BuildError(RuntimeError):
    """Verilator or the C++ build failed; the text ends with the log's tail."""


def tavrik_version() -> str:
    try:
        return metadata.version("tavrik")
    except metadata.PackageNotFoundError:
        return "unknown"


def _tavrik_args(verilator: str, lib_dir: Optional[PathLike], sv_dir: Optional[PathLike]) -> list[str]:
    """tavrik-config's Verilator arguments, with a build tree's directories
    in place of the installed ones when given."""
    args = tavrik_config.verilator_args(verilator)
    moves = {}
    if sv_dir is not None:
        moves[str(tavrik_config.svdir())] = str(Path(sv_dir).resolve())
    elif not tavrik_config.sv_package().is_file():
        raise BuildError(f"no installed SystemVerilog package at {tavrik_config.sv_package()}: "
                         "pip install tavrik, or pass sv_dir (a checkout's sv/)")
    if lib_dir is not None:
        moves[str(tavrik_config.libdir())] = str(Path(lib_dir).resolve())
    elif not tavrik_config.library().is_file():
        raise BuildError(f"no installed library at {tavrik_config.library()}: "
                         "pip install tavrik, or pass lib_dir (the directory of a build's libtavrik.so)")
    for old, new in moves.items():
        args = [arg.replace(old, new) for arg in args]
    return args


def _verilator_version(verilator: str) -> str:
    try:
        done = subprocess.run([verilator, "--version"], capture_output=True, text=True, check=False)
    except OSError as error:
        raise BuildError(f"cannot run '{verilator}': {error}") from error
    return f"{shutil.which(verilator) or verilator}: {done.stdout.strip()}"


def _tail(path: Path, count: int = 30) -> str:
    try:
        return "\n".join(path.read_text(errors="replace").splitlines()[-count:])
    except OSError:
        return ""


@dataclass(frozen=True)
class Testbench:
    """A built testbench: its executable and how a run of it is set up."""

    executable: Path
    top: str
    key: str
    directory: Path
    build_s: float  # what building it took, or finding it built
    cached: bool  # found built: nothing was compiled
    seed_plusargs: Sequence[str] = DEFAULT_SEED_PLUSARGS
    env: Mapping[str, str] = field(default_factory=dict)

    def request(self, name: str, runs_dir: PathLike, *, plusargs: Sequence[str] = (), seed: Optional[int] = None,
                env: Optional[Mapping[str, str]] = None, timeout_s: Optional[float] = None) -> RunRequest:
        """The run `name`, in runs_dir/name: the testbench's environment
        first, then `env`."""
        if not re.fullmatch(r"[A-Za-z0-9_.+=-]+", name) or name in (".", ".."):
            raise ValueError(f"run name '{name}' is no plain file name")
        command = [str(self.executable)]
        if seed is not None:
            command += [form.format(seed=seed) for form in self.seed_plusargs]
        command += list(plusargs)
        merged: Dict[str, str] = dict(self.env)
        merged.update(env or {})
        return RunRequest(name=name, command=command, workdir=Path(runs_dir).resolve() / name, env=merged,
                          timeout_s=timeout_s, seed=seed)

    def run(self, name: str, runs_dir: PathLike = "tavrik-runs", **options) -> RunResult:
        """Runs it here, now (see :meth:`request` for the options)."""
        return execute(self.request(name, runs_dir, **options))


def build(sources: Sequence[PathLike], top: str, *, options: Sequence[str] = (),
          include_dirs: Sequence[PathLike] = (), verilator: Optional[str] = None,
          cache_dir: Optional[PathLike] = None, lib_dir: Optional[PathLike] = None,
          sv_dir: Optional[PathLike] = None, jobs: Optional[int] = None,
          seed_plusargs: Sequence[str] = DEFAULT_SEED_PLUSARGS,
          env: Optional[Mapping[str, str]] = None) -> Testbench:
    """Builds `top` from `sources` (in order, after the Tavrik package) with
    ``verilator --binary``, the extra Verilator `options` and tavrik-config's
    flags, or finds it built with the same inputs. `verilator` defaults to
    $VERILATOR, else verilator on PATH; `jobs` to the CPU count. `env` is
    added to the environment of every run.
    """
    verilator = verilator or os.environ.get("VERILATOR") or "verilator"
    sources = [Path(s).resolve() for s in sources]
    for source in sources:
        if not source.is_file():
            raise BuildError(f"no source {source}")
    tavrik_args = _tavrik_args(verilator, lib_dir, sv_dir)
    includes = [Path(d).resolve() for d in include_dirs]
    sv_home = Path(sv_dir).resolve() if sv_dir is not None else tavrik_config.svdir()
    # Everything but where it goes and how many jobs: that does not change
    # what is built.
    command = ["--binary", *options, "--top-module", top, *[f"-I{d}" for d in includes], *tavrik_args,
               *[str(s) for s in sources]]
    key = cache.key(sources, includes + [sv_home], command, _verilator_version(verilator), tavrik_version())
    directory = Path(cache_dir or cache.default_dir()).resolve() / f"{top}-{key[:16]}"
    executable = directory / "obj" / top
    started = time.monotonic()
    with cache.locked(directory.with_suffix(".lock")):
        cached = (directory / _STAMP).is_file() and executable.is_file()
        if not cached:
            if directory.exists():
                shutil.rmtree(directory)
            directory.mkdir(parents=True)
            log = directory / "build.log"
            full = [verilator, *command, "-j", str(jobs or os.cpu_count() or 1), "--Mdir", str(directory / "obj"),
                    "-o", top]
            with open(log, "wb") as stream:
                stream.write(("$ " + " ".join(full) + "\n").encode())
                stream.flush()
                done = subprocess.run(full, stdout=stream, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                      check=False)
            if done.returncode != 0 or not executable.is_file():
                raise BuildError(f"building {top} failed (exit status {done.returncode}; log {log}):\n{_tail(log)}")
            record = {"top": top, "key": key, "command": full, "build_s": time.monotonic() - started}
            (directory / (_STAMP + ".tmp")).write_text(json.dumps(record, indent=1))
            os.replace(directory / (_STAMP + ".tmp"), directory / _STAMP)
    return Testbench(executable=executable, top=top, key=key, directory=directory,
                     build_s=time.monotonic() - started, cached=cached, seed_plusargs=tuple(seed_plusargs),
                     env=dict(env or {}))
