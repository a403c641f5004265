"""The files of python/tavrik/, which the pip package ships and libtavrik.so
compiles in as source, each import in plain Python under every supported
CPython found (pyenv's newest 3.9 to 3.13, and the one running this), with
warnings as errors; and importing them leaves the package's tavrik.sv and
sys.path as they were. The library's own tests run its Python under one
interpreter only; a user's may be any of these."""
import os
import subprocess
import sys
import unittest
from pathlib import Path
from typing import List

PYTHON_DIR = Path(__file__).resolve().parents[2] / "python"
SUPPORTED_MINORS = ["3.9", "3.10", "3.11", "3.12", "3.13"]

# Run with -I (no working directory, user site or PYTHON* variables), so the
# tavrik imported is this tree's, given as the first argument.
IMPORT_EACH_FILE = r"""
import importlib, pathlib, sys
sys.path.insert(0, sys.argv[1])
import tavrik, tavrik.sv
path = list(sys.path)
files = pathlib.Path(tavrik.__file__).parent.glob("*.py")
names = sorted(p.stem for p in files if p.stem != "__init__")
assert "_engine_module" in names, names
for name in names:
    importlib.import_module("tavrik." + name)
assert sys.modules["tavrik.sv"] is tavrik.sv, "an import replaced tavrik.sv"
assert sys.path == path, "an import changed sys.path"
"""


def interpreters() -> List[str]:
    found = [sys.executable]
    versions = Path(os.environ.get("PYENV_ROOT", Path.home() / ".pyenv")) / "versions"
    for minor in SUPPORTED_MINORS:
        builds = sorted(versions.glob(minor + ".*/bin/python3"),
                        key=lambda p: [int(n) for n in p.parts[-3].split(".") if n.isdigit()])
        if builds:
            found.append(str(builds[-1]))
        else:
            print("no pyenv CPython %s: not checked" % minor)
    return found


class EmbeddedPythonTest(unittest.TestCase):
    def test_each_file_imports_alone_under_each_supported_python(self) -> None:
        for python in interpreters():
            with self.subTest(python=python):
                command = [python, "-I", "-B", "-W", "error", "-c", IMPORT_EACH_FILE, str(PYTHON_DIR)]
                run = subprocess.run(command, capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 0, run.stderr)


if __name__ == "__main__":
    unittest.main()
