"""tavrik-config: prints what a simulator command line needs.

    verilator --binary --timing --top-module tb $(tavrik-config --verilator-args) tb.sv
    vsim -sv_lib $(tavrik-config --sv-lib) tb
    xrun -sv_lib $(tavrik-config --lib) +incdir+$(tavrik-config --svdir) \\
         $(tavrik-config --sv-package) tb.sv
"""

from __future__ import annotations

import argparse
import shlex
import sys
from importlib import metadata
from typing import Callable, Sequence

import tavrik_config as paths


def _version() -> str:
    try:
        return metadata.version("tavrik")
    except metadata.PackageNotFoundError:
        return "unknown"


def _python() -> str:
    try:
        from tavrik_config import _build_info
    except ImportError:
        return "unknown (not a pip build)"
    return f"{_build_info.LIBPYTHON} (home {_build_info.PYTHON_HOME}, built with {_build_info.PYTHON_EXECUTABLE})"


# (option, help, value): printed one line each, in the order given.
_QUERIES: list[tuple[str, str, Callable[[], str]]] = [
    ("--prefix", "root of the installed tree", lambda: str(paths.prefix())),
    ("--libdir", "directory of libtavrik.so", lambda: str(paths.libdir())),
    ("--lib", "path of libtavrik.so (Xcelium -sv_lib, VCS)", lambda: str(paths.library())),
    ("--sv-lib", "the library without its extension (Questa -sv_lib)",
     lambda: str(paths.libdir() / "libtavrik")),
    ("--svdir", "directory of the SystemVerilog package; also its include directory (-I / +incdir+)",
     lambda: str(paths.svdir())),
    ("--sv-package", "the package file to compile, tavrik_pkg.sv", lambda: str(paths.sv_package())),
    ("--incdir", "C include directory (tavrik/tavrik.h)", lambda: str(paths.includedir())),
    ("--protodir", "directory of the message schemas", lambda: str(paths.protodir())),
    ("--cmakedir", "CMake package directory (tavrik_DIR)", lambda: str(paths.cmakedir())),
    ("--pkgconfigdir", "directory of tavrik.pc (PKG_CONFIG_PATH)", lambda: str(paths.pkgconfigdir())),
    ("--verilator-args", "everything Verilator needs: -I<svdir>, the package file, -LDFLAGS for -L, rpath, -ltavrik",
     lambda: shlex.join(paths.verilator_args())),
    ("--python", "the libpython the library embeds (its standard library is the simulation's)", _python),
    ("--version", "Tavrik's version", _version),
]


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tavrik-config",
        description="Print the paths and flags that a simulator command line needs to use Tavrik "
        "(libtavrik.so and the SystemVerilog package tavrik_pkg) as installed by pip. "
        "Several options print one line each, in the order given.",
        epilog="examples:\n"
        "  verilator --binary --timing --top-module tb $(tavrik-config --verilator-args) tb.sv\n"
        "  vsim -sv_lib $(tavrik-config --sv-lib) tb\n"
        "  xrun -sv_lib $(tavrik-config --lib) +incdir+$(tavrik-config --svdir) "
        "$(tavrik-config --sv-package) tb.sv\n"
        "  cmake -Dtavrik_DIR=$(tavrik-config --cmakedir) ...\n"
        "  PKG_CONFIG_PATH=$(tavrik-config --pkgconfigdir) pkg-config --libs tavrik",
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    for option, help_text, _ in _QUERIES:
        parser.add_argument(option, dest="queries", action="append_const", const=option, help=help_text)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv[:1] == ["gen-sv"]:
        from tavrik_config import gen_sv

        return gen_sv.main(argv[1:])
    parser = _parser()
    args = parser.parse_args(argv)
    if not args.queries:
        parser.print_help(sys.stderr)
        return 2
    values = {option: value for option, _, value in _QUERIES}
    for query in args.queries:
        print(values[query]())
    return 0


if __name__ == "__main__":
    sys.exit(main())
