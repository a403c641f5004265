"""Tavrik's Python side for model files, outside a simulation.

A model imports ``tavrik.types`` (fixed-width integer hints) and
``tavrik.sv_export`` both here, where ``tavrik-config gen-sv`` reads it, and
inside a simulation, where libtavrik.so installs its own ``tavrik`` module
with the same two names built from these files.
"""
from tavrik import sv, types
from tavrik._export import is_sv_export, sv_export

__all__ = ["sv", "types", "sv_export", "is_sv_export"]
