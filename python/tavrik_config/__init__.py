"""Where a pip-installed Tavrik keeps its files, for simulator command lines.

The wheel lays out an install tree in this package's directory::

    tavrik_config/lib/libtavrik.so        the DPI-C library
    tavrik_config/include/tavrik/         its C header
    tavrik_config/share/tavrik/sv/        tavrik_pkg.sv and its .svh files
    tavrik_config/share/tavrik/proto/     the message schemas
    tavrik_config/lib/cmake/tavrik/       find_package(tavrik)
    tavrik_config/lib/pkgconfig/          tavrik.pc

The ``tavrik-config`` command (:mod:`tavrik_config.cli`) prints these paths.
"""

from __future__ import annotations

from pathlib import Path
from typing import Optional, Tuple

__all__ = [
    "prefix",
    "libdir",
    "library",
    "svdir",
    "sv_package",
    "includedir",
    "protodir",
    "cmakedir",
    "pkgconfigdir",
    "verilator_args",
]


def prefix() -> Path:
    """The root of the installed tree."""
    return Path(__file__).resolve().parent


def libdir() -> Path:
    """The directory that holds libtavrik.so."""
    return prefix() / "lib"


def library() -> Path:
    """libtavrik.so itself."""
    return libdir() / "libtavrik.so"


def svdir() -> Path:
    """The SystemVerilog package's directory: also its include directory."""
    return prefix() / "share" / "tavrik" / "sv"


def sv_package() -> Path:
    """The package file to compile: tavrik_pkg.sv."""
    return svdir() / "tavrik_pkg.sv"


def includedir() -> Path:
    """The C include directory (tavrik/tavrik.h)."""
    return prefix() / "include"


def protodir() -> Path:
    """The message schemas."""
    return prefix() / "share" / "tavrik" / "proto"


def cmakedir() -> Path:
    """The CMake package: pass as tavrik_DIR or add to CMAKE_PREFIX_PATH."""
    return libdir() / "cmake" / "tavrik"


def pkgconfigdir() -> Path:
    """The directory of tavrik.pc: add it to PKG_CONFIG_PATH."""
    return libdir() / "pkgconfig"


def verilator_args(verilator: str = "verilator", release: Optional[Tuple[int, int]] = None) -> list[str]:
    """Verilator arguments: the package, its include directory, the link, and
    the flags this Verilator needs (:func:`tavrik_config.verilator.build_flags`;
    ``release``, e.g. (5, 6), spares asking it for its version).

    Each -LDFLAGS carries a single word, so the list survives the word
    splitting of ``$(tavrik-config --verilator-args)`` in a shell.
    """
    from tavrik_config import verilator as verilator_needs

    lib = str(libdir())
    return [
        f"-I{svdir()}",
        str(sv_package()),
        *verilator_needs.build_flags(verilator, release),
        "-LDFLAGS",
        f"-L{lib}",
        "-LDFLAGS",
        f"-Wl,-rpath,{lib}",
        "-LDFLAGS",
        "-ltavrik",
        # The package's export is what the library calls in caller serving
        # mode; nothing in the model refers to it, so without this a
        # Verilator that splits the model into several objects leaves it out.
        "-LDFLAGS",
        "-Wl,-u,tavrik_answer_sv_call",
    ]
