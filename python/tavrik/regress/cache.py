"""The build cache: where a testbench built from given inputs lives, and a
lock so that processes building the same one (pytest-xdist's workers, say)
build it once.

The key hashes what the built testbench depends on: the contents of the
sources and of the files in the include directories (the SystemVerilog
package's among them), the whole Verilator command line, what the Verilator
says its version is, and Tavrik's version. A testbench is built again when
any of them changes, and never otherwise.
"""

from __future__ import annotations

import contextlib
import fcntl
import hashlib
import json
import os
from pathlib import Path
from typing import Iterable, Iterator, Sequence

CACHE_ENV = "TAVRIK_REGRESS_CACHE"
# The suffixes of the files of an include directory that go into the key:
# what `include can name.
_INCLUDED = (".sv", ".svh", ".v", ".vh", ".svi", ".inc")


def default_dir() -> Path:
    """$TAVRIK_REGRESS_CACHE, else tavrik/regress under the user's cache."""
    if os.environ.get(CACHE_ENV):
        return Path(os.environ[CACHE_ENV])
    base = os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache"
    return Path(base) / "tavrik" / "regress"


def _file_digest(path: Path) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _included_files(include_dirs: Iterable[Path]) -> list[Path]:
    found = []
    for directory in include_dirs:
        if Path(directory).is_dir():
            found += sorted(p for p in Path(directory).iterdir() if p.is_file() and p.suffix in _INCLUDED)
    return found


def key(sources: Sequence[Path], include_dirs: Sequence[Path], command: Sequence[str],
        verilator_version: str, tavrik_version: str) -> str:
    """The hexadecimal key of a build (sha256)."""
    files = list(sources) + _included_files(include_dirs)
    record = {
        "files": [[str(p), _file_digest(Path(p))] for p in files],
        "command": list(command),
        "verilator": verilator_version,
        "tavrik": tavrik_version,
    }
    return hashlib.sha256(json.dumps(record, sort_keys=True).encode()).hexdigest()


@contextlib.contextmanager
def locked(path: Path) -> Iterator[None]:
    """Holds an exclusive lock on `path` (created if missing) meanwhile."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "a") as handle:
        fcntl.flock(handle, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(handle, fcntl.LOCK_UN)
