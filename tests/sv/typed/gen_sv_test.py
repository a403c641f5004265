"""Tests of `tavrik-config gen-sv`: the type map and the refusals as tables,
what is chosen for export, and that the committed generated packages are
what the generator writes now. Run by ctest with python/ on PYTHONPATH."""

import contextlib
import io
import os
import re
import sys
import tempfile
import textwrap
import typing
import unittest
from pathlib import Path

from tavrik import sv_export  # noqa: F401  (the modules written below import it)
from tavrik.types import bits, i8, i16, i32, i64, sbits, u8, u16, u32, u64
from tavrik_config import cli, gen_sv

REPO = Path(__file__).resolve().parents[3]

# (hint, as a result?, kind, SystemVerilog type)
TYPE_MAP = [
    (bool, False, "bool", "bit"),
    (int, False, "i64", "longint"),
    (u8, False, "u8", "logic [7:0]"),
    (u16, False, "u16", "logic [15:0]"),
    (u32, False, "u32", "logic [31:0]"),
    (u64, False, "u64", "logic [63:0]"),
    (i8, False, "i8", "logic signed [7:0]"),
    (i16, False, "i16", "logic signed [15:0]"),
    (i32, False, "i32", "logic signed [31:0]"),
    (i64, False, "i64", "logic signed [63:0]"),
    (bits(1), False, "u1", "logic [0:0]"),
    (bits(65), True, "u65", "logic [64:0]"),
    (sbits(4096), False, "i4096", "logic signed [4095:0]"),
    (float, False, "real", "real"),
    (str, False, "str", "string"),
    (bytes, False, "bytes", "py_bytes_t"),
    (list[int], False, "ints", "py_ints_t"),
    (list[float], False, "reals", "py_reals_t"),
    (list[str], True, "strs", "py_strings_t"),
    (None, True, "none", "void"),
    (type(None), True, "none", "void"),
    # Anything else, or no hint: the generic reference.
    (gen_sv.inspect.Parameter.empty, False, "obj", "py_value"),
    (list[bytes], False, "obj", "py_value"),
    (dict[str, int], False, "obj", "py_value"),
    (typing.Optional[int], False, "obj", "py_value"),
    (typing.Any, True, "obj", "py_value"),
    (tuple[int, int], True, "obj", "py_value"),
]

# (module source, parts the message must hold); each names module, place and hint.
REFUSALS = [
    ("def f(x: None) -> int: ...",
     ["module 'refused'", "function 'f', parameter 'x', hint None", "None is no parameter type"]),
    ("def f(*xs: int) -> int: ...",
     ["function 'f', parameter 'xs'", "a variadic positional parameter"]),
    ("def f(x: int, *, k: int) -> int: ...",
     ["function 'f', parameter 'k'", "a keyword-only parameter"]),
    ("def f(**kw: int) -> int: ...",
     ["function 'f', parameter 'kw'", "a variadic keyword parameter"]),
    ("def f(x: 'Missing') -> int: ...",
     ["function 'f'", "its hints do not resolve", "Missing"]),
    ("def f(" + ", ".join("a%d: int" % i for i in range(17)) + ") -> int: ...",
     ["function 'f'", "17 parameters, more than the 16"]),
    ("def begin(x: int) -> int: ...\ndef begin_(x: int) -> int: ...",
     ["name 'begin_'", "'begin_' clashes with that of 'begin'"]),
    ("def f(f: int) -> int: ...",
     ["function 'f', parameter 'f'", "its SystemVerilog name 'f' is that of its function"]),
    ("class C:\n    def step(self, step: int) -> int: ...",
     ["class 'C', method 'step', parameter 'step'", "is that of its function"]),
    ("def f(\u00e9t\u00e9: int) -> int: ...",
     ["function 'f', parameter '\u00e9t\u00e9'", "not ASCII"]),
    ("raise RuntimeError('broken model')",
     ["module 'refused' does not import", "RuntimeError: broken model"]),
]


# Every name the generated code declares or refers to, refused wherever the
# generated code would clash with it or hide it. (name, refused outside classes)
USED_NAMES = [
    ("MODULE_NAME", True), ("tavrik_pkg", True), ("tavrik_typed", True), ("tavrik_typed_wide_result", True),
    ("py_typed_call", True), ("py_typed_args_t", True), ("py_value", True), ("py_wide_t", True),
    ("py_bytes_t", True), ("py_ints_t", True), ("py_reals_t", True), ("py_strings_t", True),
    # The generator's own prefix: locals, shapes, whatever it adds later.
    ("tv_args", True), ("tv_result", True), ("tv_none", True), ("tv_ok", True), ("tv_shape_f", True),
    ("tv_shape_new", True), ("tv_later", True),
    # A generated class's members and a wide method's output argument.
    ("obj", False), ("free", False), ("result", False),
]

# Where a name may stand: (place, refused for names used in classes only,
# module source with {name}, the place as the refusal names it).
PLACES = [
    ("function", False, "def {name}(x: int) -> int: ...", "name '{name}'"),
    ("function parameter", False, "def f({name}: int) -> int: ...", "function 'f', parameter '{name}'"),
    ("class", False, "class {name}:\n    def m(self) -> int: ...", "name '{name}'"),
    ("method", True, "class C:\n    def {name}(self) -> int: ...", "class 'C', method '{name}'"),
    ("method parameter", True, "class C:\n    def m(self, {name}: int) -> int: ...",
     "class 'C', method 'm', parameter '{name}'"),
    ("constructor parameter", True, "class C:\n    def __init__(self, {name}: int) -> None: ...",
     "class 'C', method '__init__', parameter '{name}'"),
]


def run(argv):
    err = io.StringIO()
    with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()) as out:
        status = cli.main(["gen-sv"] + argv)
    return status, out.getvalue(), err.getvalue()


class ModuleDir:
    """A directory on sys.path holding modules written by the test."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        sys.path.insert(0, self.dir.name)

    def write(self, name, source):
        Path(self.dir.name, name + ".py").write_text(source)
        sys.modules.pop(name, None)

    def close(self):
        sys.path.remove(self.dir.name)
        self.dir.cleanup()


class TypeMapTest(unittest.TestCase):
    def test_each_hint_maps_as_the_table_says(self):
        for hint, is_result, kind, decl in TYPE_MAP:
            with self.subTest(hint=hint):
                t = gen_sv.map_hint(hint, is_result)
                self.assertEqual((t.kind, t.decl), (kind, decl))

    def test_keywords_are_escaped(self):
        self.assertEqual(gen_sv.sv_name("begin"), "begin_")
        self.assertEqual(gen_sv.sv_name("step"), "step")

    def test_widths_outside_the_range_are_refused_where_written(self):
        for width in (0, 4097):
            with self.subTest(width=width), self.assertRaises(ValueError):
                bits(width)


class RefusalTest(unittest.TestCase):
    def setUp(self):
        self.modules = ModuleDir()
        self.out = Path(self.modules.dir.name, "out", "refused_pkg.sv")

    def tearDown(self):
        self.modules.close()

    def test_each_refusal_names_its_place_and_writes_nothing(self):
        for source, parts in REFUSALS:
            with self.subTest(source=source):
                self.modules.write("refused", "from tavrik.types import u8\n" + source + "\n")
                status, _, err = run(["refused", "--out", str(self.out)])
                self.assertEqual(status, 1)
                for part in parts:
                    self.assertIn(part, err)
                self.assertFalse(self.out.exists())

    def test_every_name_the_generated_code_uses_is_refused_where_it_would_clash(self):
        for name, everywhere in USED_NAMES:
            for place, in_class, source, where in PLACES:
                with self.subTest(name=name, place=place):
                    self.modules.write("refused", source.format(name=name) + "\n")
                    status, _, err = run(["refused"])
                    if everywhere or in_class:
                        self.assertEqual(status, 1)
                        self.assertIn("%s: its SystemVerilog name '%s' is one the generated code uses itself"
                                      % (where.format(name=name), name), err)
                    else:
                        self.assertEqual((status, err), (0, ""))

    def test_the_refused_names_cover_every_name_the_generated_code_uses(self):
        sys.path.insert(0, str(REPO / "tests/sv/typed"))
        try:
            model, text = gen_sv.generate("typed_widths")
        finally:
            sys.path.remove(str(REPO / "tests/sv/typed"))
        user = {model.package} | {f.name for f in model.functions} | {c.name for c in model.classes}
        for c in model.classes:
            user |= {m.name for m in c.methods} | {p.name for p in c.init.params}
        for f in model.functions + [m for c in model.classes for m in c.methods]:
            user |= {p.name for p in f.params}
        code = "\n".join(re.sub(r'"[^"]*"|//.*', "", line) for line in text.splitlines()
                         if not line.startswith("`"))
        # Names after `.` or `::` are members of tavrik_pkg's classes, looked up there.
        used = set(re.findall(r"(?<![.:$'\w])[A-Za-z_]\w*", code)) - gen_sv.SV_KEYWORDS - user
        unrefused = {n for n in used if n not in gen_sv.PACKAGE_NAMES | gen_sv.CLASS_NAMES
                     and not n.startswith(gen_sv.GENERATED_PREFIX)}
        self.assertEqual(unrefused, set())
        self.assertLessEqual({"MODULE_NAME", "py_typed_call", "tv_args", "tv_shape_echo_u1", "obj"}, used,
                             "the names are read from the code")
        # Verilator 5.006 evaluates both sides of && and ||: none may guard a
        # use of a handle that may be null.
        self.assertNotRegex(code, r"null\s*(&&|\|\|)")

    def test_a_refusal_leaves_an_earlier_file_as_it_was(self):
        self.out.parent.mkdir()
        self.out.write_text("earlier")
        self.modules.write("refused", "def f(x: None) -> int: ...\n")
        status, _, _ = run(["refused", "--out", str(self.out)])
        self.assertEqual(status, 1)
        self.assertEqual(self.out.read_text(), "earlier")
        self.assertEqual(os.listdir(self.out.parent), ["refused_pkg.sv"])

    def test_a_package_name_that_is_a_keyword_is_refused(self):
        self.modules.write("fine", "def f(x: int) -> int: ...\n")
        status, _, err = run(["fine", "--package", "module"])
        self.assertEqual(status, 1)
        self.assertIn("'module' is no SystemVerilog package name", err)


class SelectionTest(unittest.TestCase):
    def setUp(self):
        self.modules = ModuleDir()

    def tearDown(self):
        self.modules.close()

    def names(self, source):
        self.modules.write("chosen", textwrap.dedent(source))
        model, _ = gen_sv.generate("chosen")
        return ([f.name for f in model.functions],
                {c.name: [m.name for m in c.methods] for c in model.classes})

    def test_without_the_decorator_public_annotated_functions_and_classes(self):
        functions, classes = self.names("""
            from tavrik.types import u8
            def typed(x: u8) -> u8: ...
            def untyped(x): ...
            def _private(x: int) -> int: ...
            class Model:
                def step(self, x: int) -> int: ...
                def _helper(self) -> int: ...
        """)
        self.assertEqual(functions, ["typed"])
        self.assertEqual(classes, {"Model": ["step"]})

    def test_with_the_decorator_only_what_it_marks(self):
        functions, classes = self.names("""
            from tavrik import sv_export
            @sv_export
            def chosen(x: int) -> int: ...
            def left_out(x: int) -> int: ...
            @sv_export
            class Model:
                @sv_export
                def step(self, x: int) -> int: ...
                def other(self) -> int: ...
            class NotMarked:
                def step(self) -> int: ...
        """)
        self.assertEqual(functions, ["chosen"])
        self.assertEqual(classes, {"Model": ["step"]})


class PlainTavrikTest(unittest.TestCase):
    """The plain-Python tavrik package offers the engine module's names (the
    SV typed test compares the two sets); calls into SystemVerilog raise."""

    def setUp(self):
        self.modules = ModuleDir()

    def tearDown(self):
        self.modules.close()

    def test_a_model_importing_the_callback_names_generates(self):
        self.modules.write("calls_back", textwrap.dedent("""
            import tavrik
            from tavrik import SvError, SvTaskCall, sv

            def doubled(x: int) -> int:
                try:
                    return sv.call("double", x)
                except SvError:
                    return -1
        """))
        status, out, err = run(["calls_back"])
        self.assertEqual((status, err), (0, ""))
        self.assertIn("function automatic longint doubled(longint x);", out)

    def test_calls_into_systemverilog_raise_sv_error(self):
        import asyncio
        import tavrik
        self.assertIs(tavrik.SvError, tavrik.sv.SvError)
        self.assertIs(tavrik.SvTaskCall, tavrik.sv.SvTaskCall)
        with self.assertRaisesRegex(tavrik.SvError, r"tavrik.sv.call\('double'\): no simulation is running"):
            tavrik.sv.call("double", 1)
        with self.assertRaisesRegex(tavrik.SvError, "no simulation is running"):
            tavrik.sv.task("wait_cycles", 3)

        async def awaits():
            return await tavrik.SvTaskCall("wait_cycles", (3,))
        with self.assertRaisesRegex(tavrik.SvError, r"tavrik.sv.task\('wait_cycles'\)"):
            asyncio.run(awaits())


class TypedTableTest(unittest.TestCase):
    """The limits that tavrik.h and tavrik_pkg write as their own constants
    are those of the one table of typed kinds."""

    def test_the_c_header_and_the_sv_package_keep_the_tables_limits(self):
        from tavrik import _typed_table, types

        constants = [
            ("cpp/include/tavrik/tavrik.h", r"#define TAVRIK_TYPED_WORDS (\d+)", _typed_table.MAX_ARGS),
            ("sv/tavrik_dpi.svh", r"localparam int unsigned TAVRIK_TYPED_WORDS = (\d+);", _typed_table.MAX_ARGS),
            ("sv/tavrik_types.svh", r"localparam int PY_MAX_INT_BITS = (\d+);", _typed_table.MAX_WIDTH),
        ]
        for path, pattern, value in constants:
            with self.subTest(path=path):
                found = re.search(pattern, (REPO / path).read_text())
                self.assertIsNotNone(found, pattern)
                self.assertEqual(int(found.group(1)), value)
        self.assertEqual(types.MAX_WIDTH, _typed_table.MAX_WIDTH)
        self.assertEqual(gen_sv.MAX_ARGS, _typed_table.MAX_ARGS)


class OutputTest(unittest.TestCase):
    def test_the_committed_packages_are_what_the_generator_writes(self):
        for directory, module in (("examples/typed", "alu_model"), ("tests/sv/typed", "typed_fixture"),
                                  ("tests/sv/typed", "typed_widths"), ("bench/sv/peer", "typed_peer_model")):
            with self.subTest(module=module):
                sys.path.insert(0, str(REPO / directory))
                try:
                    _, text = gen_sv.generate(module)
                    _, again = gen_sv.generate(module)
                finally:
                    sys.path.remove(str(REPO / directory))
                self.assertEqual(text, again, "the output is deterministic")
                committed = (REPO / directory / (module + "_pkg.sv")).read_text()
                self.assertEqual(text, committed, "regenerate %s/%s_pkg.sv" % (directory, module))
                self.assertIn("Generated by `tavrik-config gen-sv %s" % module, text)


if __name__ == "__main__":
    unittest.main()
