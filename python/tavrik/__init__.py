"""Tavrik's Python side for model files, outside a simulation.

A model imports ``tavrik.types`` (fixed-width integer hints),
``tavrik.sv_export`` and ``tavrik.sv`` both here, where ``tavrik-config
gen-sv`` reads it, and inside a simulation, where libtavrik.so installs its
own ``tavrik`` module. This package offers every public name of that one:
``types`` and ``sv_export`` are built from these same files; ``SvError`` and
``SvTaskCall`` are those of ``tavrik.sv``, whose calls into SystemVerilog
raise SvError here.
"""
from tavrik import sv, types
from tavrik._export import is_sv_export, sv_export
from tavrik.sv import SvError, SvTaskCall

__all__ = ["sv", "types", "sv_export", "is_sv_export", "SvError", "SvTaskCall"]
