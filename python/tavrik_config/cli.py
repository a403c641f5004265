"""tavrik-config: prints what a simulator command line needs.

    verilator --binary --top-module tb $(tavrik-config --verilator-args) tb.sv
    tavrik-config gen-sv alu_model --out alu_model_pkg.sv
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
from tavrik_config import verilator as verilator_needs

# The release assumed when the Verilator cannot be asked: the oldest one
# supported, whose flags every later one accepts.
_FALLBACK_RELEASE = (5, 6)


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


def _verilator_args(args: argparse.Namespace) -> str:
    try:
        return shlex.join(paths.verilator_args(args.verilator, args.verilator_version))
    except verilator_needs.VerilatorError as error:
        print(f"tavrik-config: {error}; printing the arguments for Verilator "
              f"{_FALLBACK_RELEASE[0]}.{_FALLBACK_RELEASE[1]:03d} (see --verilator, --verilator-version)",
              file=sys.stderr)
        return shlex.join(paths.verilator_args(args.verilator, _FALLBACK_RELEASE))


# (option, help, value): printed one line each, in the order given; a value
# takes the parsed arguments.
_QUERIES: list[tuple[str, str, Callable[[argparse.Namespace], str]]] = [
    ("--prefix", "root of the installed tree", lambda _: str(paths.prefix())),
    ("--libdir", "directory of libtavrik.so", lambda _: str(paths.libdir())),
    ("--lib", "path of libtavrik.so (Xcelium -sv_lib, VCS)", lambda _: str(paths.library())),
    ("--sv-lib", "the library without its extension (Questa -sv_lib)",
     lambda _: str(paths.libdir() / "libtavrik")),
    ("--svdir", "directory of the SystemVerilog package; also its include directory (-I / +incdir+)",
     lambda _: str(paths.svdir())),
    ("--sv-package", "the package file to compile, tavrik_pkg.sv", lambda _: str(paths.sv_package())),
    ("--incdir", "C include directory (tavrik/tavrik.h)", lambda _: str(paths.includedir())),
    ("--protodir", "directory of the message schemas", lambda _: str(paths.protodir())),
    ("--cmakedir", "CMake package directory (tavrik_DIR)", lambda _: str(paths.cmakedir())),
    ("--pkgconfigdir", "directory of tavrik.pc (PKG_CONFIG_PATH)", lambda _: str(paths.pkgconfigdir())),
    ("--verilator-args", "everything Verilator needs: -I<svdir>, the package file, the flags that Verilator "
     "(see --verilator) needs, -LDFLAGS for -L, rpath, -ltavrik", _verilator_args),
    ("--verilator-wheel-bin", "the verilator command of PyPI's verilator wheel installed in this "
     "environment (the wheel's verilator-cli runs the first verilator on PATH instead)",
     lambda _: str(verilator_needs.wheel_bin())),
    ("--python", "the libpython the library embeds (its standard library is the simulation's)",
     lambda _: _python()),
    ("--version", "Tavrik's version", lambda _: _version()),
]

# Subcommands: name -> (help, add_arguments(parser), run(args) -> exit status).
# `tavrik-config NAME ...` runs one; the query options above need none.
_COMMANDS: dict[str, tuple[str, Callable[[argparse.ArgumentParser], None],
                           Callable[[argparse.Namespace], int]]] = {}


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tavrik-config",
        usage="tavrik-config OPTION ...\n       tavrik-config gen-sv MODULE [--out FILE] [--package NAME]",
        description="Print the paths and flags that a simulator command line needs to use Tavrik "
        "(libtavrik.so and the SystemVerilog package tavrik_pkg) as installed by pip. "
        "Several options print one line each, in the order given.\n\n"
        "tavrik-config gen-sv MODULE writes a typed SystemVerilog package for the Python module "
        "MODULE from its type hints (tavrik-config gen-sv --help).",
        epilog="examples:\n"
        "  verilator --binary --top-module tb $(tavrik-config --verilator-args) tb.sv\n"
        "  V=$(tavrik-config --verilator-wheel-bin)      # PyPI's verilator wheel\n"
        "  $V --binary --top-module tb $(tavrik-config --verilator $V --verilator-args) tb.sv\n"
        "  tavrik-config gen-sv alu_model --out alu_model_pkg.sv\n"
        "  vsim -sv_lib $(tavrik-config --sv-lib) tb\n"
        "  xrun -sv_lib $(tavrik-config --lib) +incdir+$(tavrik-config --svdir) "
        "$(tavrik-config --sv-package) tb.sv\n"
        "  cmake -Dtavrik_DIR=$(tavrik-config --cmakedir) ...\n"
        "  PKG_CONFIG_PATH=$(tavrik-config --pkgconfigdir) pkg-config --libs tavrik",
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    for option, help_text, _ in _QUERIES:
        parser.add_argument(option, dest="queries", action="append_const", const=option, help=help_text)
    parser.add_argument("--verilator", metavar="PATH", default="verilator",
                        help="the Verilator that --verilator-args is for, asked for its version "
                        "(default: verilator on PATH)")
    parser.add_argument("--verilator-version", metavar="X.Y", type=verilator_needs.parse_version,
                        help="that Verilator's release (e.g. 5.006), instead of asking it")
    if _COMMANDS:
        commands = parser.add_subparsers(dest="command", metavar="COMMAND")
        for name, (help_text, add_arguments, _) in _COMMANDS.items():
            add_arguments(commands.add_parser(name, help=help_text, description=help_text))
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv[:1] == ["gen-sv"]:
        from tavrik_config import gen_sv

        return gen_sv.main(argv[1:])
    parser = _parser()
    args = parser.parse_args(argv)
    command = getattr(args, "command", None)
    if command is not None:
        if args.queries:
            parser.error(f"{command} takes none of the query options")
        return _COMMANDS[command][2](args)
    if not args.queries:
        parser.print_help(sys.stderr)
        return 2
    values = {option: value for option, _, value in _QUERIES}
    for query in args.queries:
        try:
            print(values[query](args))
        except verilator_needs.VerilatorError as error:
            print(f"tavrik-config: {error}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
