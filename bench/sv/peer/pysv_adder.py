"""The same f(x) = x + 1 as a method of a Python object kept by pysv.

Run with the benchmark's virtualenv: builds pysv's library (libpysv.so) and
its SystemVerilog package (package `pysv`, class `Adder`) into OUT_DIR.

    python pysv_adder.py OUT_DIR
"""
import os
import sys

from pysv import DataType, compile_lib, generate_sv_binding, sv


class Adder:
    @sv()
    def __init__(self):
        pass

    @sv(x=DataType.ULongInt, return_type=DataType.ULongInt)
    def f(self, x):
        return x + 1


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    lib = compile_lib([Adder], cwd=os.path.join(out_dir, "lib"), release_build=True)
    generate_sv_binding([Adder], filename=os.path.join(out_dir, "pysv_pkg.sv"))
    print(os.path.abspath(lib))


if __name__ == "__main__":
    main(sys.argv[1])
