"""The flags tavrik_config.verilator picks, against stand-in Verilators.

Each stand-in is a shell script that answers --version and --getenv
VERILATOR_ROOT the way one kind of install does, with a root holding the
include/ files that are read.
"""

import os
import stat
import sys
import tempfile
import unittest
from pathlib import Path

from tavrik_config import verilator

CONFIGURED_MK = "CFG_CXXFLAGS_STD_NEWEST = -std=gnu++17\nCFG_CXXFLAGS_COROUTINES = -fcoroutines\n"
UNCONFIGURED_MK = "CFG_CXXFLAGS_STD_NEWEST = \nCFG_CXXFLAGS_COROUTINES = \nCFG_CXXFLAGS_PCH_I = \n"
ONE_UNIT = ["-MAKEFLAGS", "VM_PARALLEL_BUILDS=0"]
WHEEL = ["-CFLAGS", "-fcoroutines", "-CFLAGS", "-std=gnu++20", "-MAKEFLAGS", "CFG_CXXFLAGS_PCH_I=-include"]


class VerilatorFlagsTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.addCleanup(self._dir.cleanup)

    def stand_in(self, version_line, makefile, config_version=None):
        root = Path(self._dir.name) / str(len(os.listdir(self._dir.name)))
        (root / "include").mkdir(parents=True)
        (root / "include" / "verilated.mk").write_text(makefile)
        if config_version is not None:
            (root / "include" / "verilated_config.h").write_text(
                f'#define VERILATOR_VERSION "{config_version}"\n#define VERILATOR_VERSION_INTEGER \n')
        script = root / "verilator"
        script.write_text(
            "#!/bin/sh\n"
            f'if [ "$1" = --version ]; then echo "{version_line}"; exit 0; fi\n'
            f'if [ "$1" = --getenv ]; then echo "{root}"; exit 0; fi\n'
            "exit 1\n")
        script.chmod(script.stat().st_mode | stat.S_IXUSR)
        return str(script)

    def test_flags_by_kind_of_install(self):
        cases = [
            # (what, --version output, verilated.mk, verilated_config.h version, release, flags)
            ("Debian 12", "Verilator 5.006 2023-01-22 rev (Debian 5.006-3)", CONFIGURED_MK, None,
             (5, 6), ONE_UNIT),
            ("a release between", "Verilator 5.028 2024-08-21 rev v5.028", CONFIGURED_MK, None,
             (5, 28), ONE_UNIT),
            ("a current release", "Verilator 5.048 2026-01-01 rev v5.048", CONFIGURED_MK, None,
             (5, 48), []),
            ("PyPI's wheel", " rev vUNKNOWN-built20260516-4e853d8", UNCONFIGURED_MK, "5.49",
             (5, 49), WHEEL),
        ]
        for what, version_line, makefile, config_version, release, flags in cases:
            with self.subTest(what):
                exe = self.stand_in(version_line, makefile, config_version)
                self.assertEqual(verilator.version(exe), release)
                self.assertEqual(verilator.build_flags(exe), flags)

    def test_given_release_is_not_asked_for(self):
        exe = self.stand_in("no number here", CONFIGURED_MK)
        self.assertEqual(verilator.build_flags(exe, (5, 6)), ONE_UNIT)
        self.assertEqual(verilator.build_flags(exe, verilator.parse_version("5.048")), [])

    def test_unanswerable_verilators_raise(self):
        with self.assertRaisesRegex(verilator.VerilatorError, "cannot run"):
            verilator.version(str(Path(self._dir.name) / "missing"))
        # No number in --version and no verilated_config.h to fall back on.
        with self.assertRaisesRegex(verilator.VerilatorError, "prints no version"):
            verilator.version(self.stand_in("no number here", CONFIGURED_MK))
        with self.assertRaisesRegex(verilator.VerilatorError, "no Verilator version"):
            verilator.parse_version("five")


class WheelBinTest(unittest.TestCase):
    """wheel_bin() finds PyPI's wheel by its package directory, without importing it."""

    def package_dir(self, with_bin):
        top = tempfile.TemporaryDirectory()
        self.addCleanup(top.cleanup)
        package = Path(top.name) / "verilator"
        (package / "bin").mkdir(parents=True)
        # Importing it would fail the test: the wheel's package must only be found.
        (package / "__init__.py").write_text("raise ImportError('the wheel was imported')\n")
        if with_bin:
            (package / "bin" / "verilator").write_text("#!/bin/sh\n")
        sys.path.insert(0, top.name)
        self.addCleanup(sys.path.remove, top.name)
        return package

    def test_finds_the_wheels_own_verilator(self):
        package = self.package_dir(with_bin=True)
        self.assertEqual(verilator.wheel_bin(), package / "bin" / "verilator")

    def test_a_package_without_bin_verilator_is_refused(self):
        self.package_dir(with_bin=False)
        with self.assertRaisesRegex(verilator.VerilatorError, "verilator wheel is not installed"):
            verilator.wheel_bin()


if __name__ == "__main__":
    unittest.main()
