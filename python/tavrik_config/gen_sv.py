"""``tavrik-config gen-sv MODULE``: a typed SystemVerilog package for a Python model.

Imports MODULE, reads the type hints of its public functions and classes
(or of those marked with ``tavrik.sv_export``), builds a small model of what
to write, and writes one SystemVerilog package in one pass: an SV function
per Python function, an SV class per Python class whose constructor builds
the Python object and whose methods call its methods. Every call goes
through ``py_typed_call`` of tavrik_pkg: its shape is set up once per engine
run, then each call passes only its values.

Anything it cannot map (a parameter that SystemVerilog cannot pass, a name
clash, a module that does not import) is refused with the module, function,
parameter and hint named, before anything is written.
"""

from __future__ import annotations

import argparse
import importlib
import inspect
import os
import sys
import tempfile
import typing
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Sequence

from tavrik._typed_table import MAX_ARGS, MAX_WIDTH

# IEEE 1800-2017 reserved words: a Python name among them gets a trailing "_".
SV_KEYWORDS = frozenset("""
accept_on alias always always_comb always_ff always_latch and assert assign assume automatic
before begin bind bins binsof bit break buf bufif0 bufif1 byte case casex casez cell chandle
checker class clocking cmos config const constraint context continue cover covergroup
coverpoint cross deassign default defparam design disable dist do edge else end endcase
endchecker endclass endclocking endconfig endfunction endgenerate endgroup endinterface
endmodule endpackage endprimitive endprogram endproperty endspecify endsequence endtable
endtask enum event eventually expect export extends extern final first_match for force
foreach forever fork forkjoin function generate genvar global highz0 highz1 if iff ifnone
ignore_bins illegal_bins implements implies import incdir include initial inout input
inside instance int integer interconnect interface intersect join join_any join_none large
let liblist library local localparam logic longint macromodule matches medium modport
module nand negedge nettype new nexttime nmos nor noshowcancelled not notif0 notif1 null or
output package packed parameter pmos posedge primitive priority program property protected
pull0 pull1 pulldown pullup pulsestyle_ondetect pulsestyle_onevent pure rand randc
randcase randsequence rcmos real realtime ref reg reject_on release repeat restrict return
rnmos rpmos rtran rtranif0 rtranif1 s_always s_eventually s_nexttime s_until s_until_with
scalared sequence shortint shortreal showcancelled signed small soft solve specify
specparam static string strong strong0 strong1 struct super supply0 supply1 sync_accept_on
sync_reject_on table tagged task this throughout time timeprecision timeunit tran tranif0
tranif1 tri tri0 tri1 triand trior trireg type typedef union unique unique0 unsigned until
until_with untyped use uwire var vectored virtual void wait wait_order wand weak weak0
weak1 while wildcard wire with within wor xnor xor
""".split())

# The names the generated package declares or refers to besides the user's:
# a Python name that is one of them would clash with it or hide it.
# Every local, shape and helper the generator declares starts with this.
GENERATED_PREFIX = "tv_"
# Refused as any name: the package's module name, and what it uses of
# tavrik_pkg (a parameter named py_value would hide the type of the next).
PACKAGE_NAMES = frozenset({
    "MODULE_NAME", "tavrik_pkg", "tavrik_typed", "tavrik_typed_wide_result", "py_typed_call",
    "py_typed_args_t", "py_value", "py_wide_t", "py_bytes_t", "py_ints_t", "py_reals_t", "py_strings_t",
})
# Refused inside a class, as a method or a parameter: its members, and the
# output argument of a method whose result is wider than 64 bits. (`new`
# never reaches SystemVerilog as it is: it is a keyword, so it becomes new_.)
CLASS_NAMES = frozenset({"obj", "free", "result"})


class Refusal(Exception):
    """Something the generator cannot map; its text names the place."""


@dataclass(frozen=True)
class SvType:
    kind: str  # the typed call's kind: u8, i64, bool, real, str, bytes, ints, reals, strs, obj, none
    decl: str  # the SystemVerilog type
    width: int = 0

    @property
    def wide(self) -> bool:
        return self.width > 64


VOID = SvType("none", "void")
PY_VALUE = SvType("obj", "py_value")
_SCALARS = {
    bool: SvType("bool", "bit"),
    int: SvType("i64", "longint"),
    float: SvType("real", "real"),
    str: SvType("str", "string"),
    bytes: SvType("bytes", "py_bytes_t"),
}
_LISTS = {
    int: SvType("ints", "py_ints_t"),
    float: SvType("reals", "py_reals_t"),
    str: SvType("strs", "py_strings_t"),
}


def _fixed_width(hint: Any) -> SvType | None:
    for extra in getattr(hint, "__metadata__", ()):
        width = getattr(extra, "width", None)
        if type(extra).__name__ == "SvInt" and isinstance(width, int):
            signed = bool(getattr(extra, "signed", False))
            decl = "logic %s[%d:0]" % ("signed " if signed else "", width - 1)
            return SvType("%s%d" % ("i" if signed else "u", width), decl, width)
    return None


def _numpy_integer_array(hint: Any) -> bool:
    numpy = sys.modules.get("numpy")
    if numpy is None or typing.get_origin(hint) is not numpy.ndarray:
        return False
    args = typing.get_args(hint)
    dtypes = typing.get_args(args[1]) if len(args) == 2 else ()
    return len(dtypes) == 1 and isinstance(dtypes[0], type) and issubclass(dtypes[0], numpy.integer)


def map_hint(hint: Any, is_result: bool) -> SvType:
    """The SystemVerilog type of a hint; refuses what no argument can be."""
    if hint is inspect.Parameter.empty or hint is inspect.Signature.empty:
        return PY_VALUE
    if hint is None or hint is type(None):
        if is_result:
            return VOID
        raise Refusal("None is no parameter type")
    fixed = _fixed_width(hint)
    if fixed is not None:
        return fixed
    if typing.get_origin(hint) is typing.Annotated:
        hint = typing.get_args(hint)[0]
    if hint in _SCALARS:
        return _SCALARS[hint]
    if typing.get_origin(hint) is list:
        args = typing.get_args(hint)
        if len(args) == 1 and args[0] in _LISTS:
            return _LISTS[args[0]]
    if _numpy_integer_array(hint):
        return _LISTS[int]
    return PY_VALUE


def sv_name(name: str) -> str:
    if not name.isascii():
        raise Refusal("the name is not ASCII, which no SystemVerilog identifier allows")
    return name + "_" if name in SV_KEYWORDS else name


@dataclass
class Param:
    py_name: str
    name: str
    type: SvType


@dataclass
class Callable:
    py_name: str
    name: str
    params: list[Param]
    result: SvType
    doc: str = ""

    @property
    def kinds(self) -> str:
        return ",".join(p.type.kind for p in self.params) + "->" + self.result.kind


@dataclass
class ClassModel:
    py_name: str
    name: str
    init: Callable
    methods: list[Callable] = field(default_factory=list)
    doc: str = ""


@dataclass
class ModuleModel:
    module: str
    source: str
    package: str
    functions: list[Callable] = field(default_factory=list)
    classes: list[ClassModel] = field(default_factory=list)


def _first_line(obj: Any) -> str:
    doc = getattr(obj, "__doc__", None) or ""
    return doc.strip().splitlines()[0] if doc.strip() else ""


class _Builder:
    def __init__(self, module_name: str) -> None:
        self.module_name = module_name
        self.refusals: list[str] = []

    def refuse(self, where: str, text: str) -> None:
        self.refusals.append("module '%s', %s: %s" % (self.module_name, where, text))

    def callable(self, py_name: str, function: Any, where: str, skip_self: bool,
                 result_hint: Any = inspect.Signature.empty) -> Callable | None:
        try:
            signature = inspect.signature(function)
        except (TypeError, ValueError) as error:
            self.refuse(where, "no signature to read (%s)" % error)
            return None
        try:
            hints = typing.get_type_hints(function, include_extras=True)
        except Exception as error:  # a hint naming what does not exist
            self.refuse(where, "its hints do not resolve: %s: %s" % (type(error).__name__, error))
            return None
        params: list[Param] = []
        ok = True
        parameters = list(signature.parameters.values())
        if skip_self and parameters:
            parameters = parameters[1:]
        for p in parameters:
            hint = hints.get(p.name, inspect.Parameter.empty)
            place = "%s, parameter '%s'" % (where, p.name)
            if p.kind not in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD):
                self.refuse(place, "a %s parameter, which SystemVerilog cannot pass"
                            % p.kind.description)
                ok = False
                continue
            try:
                params.append(Param(p.name, sv_name(p.name), map_hint(hint, False)))
            except Refusal as error:
                self.refuse("%s, hint %s" % (place, _hint_text(hint)), str(error))
                ok = False
        if len(params) > MAX_ARGS:
            self.refuse(where, "%d parameters, more than the %d a typed call carries" % (len(params), MAX_ARGS))
            ok = False
        result_hint = hints.get("return", inspect.Signature.empty) if result_hint is inspect.Signature.empty \
            else result_hint
        try:
            result = map_hint(result_hint, True)
            name = sv_name(py_name)
        except Refusal as error:
            self.refuse(where, str(error))
            return None
        if not ok:
            return None
        return Callable(py_name, name, params, result, _first_line(function))

    def clashes(self, where: str, names: list[tuple[str, str]], reserved: frozenset[str],
                owner: str = "") -> None:
        """Refuses names that the generated code uses itself (`reserved`, the
        generator's prefix, and `owner`, the SV name of the function whose
        parameters these are) and two Python names with one SV name."""
        seen: dict[str, str] = {}
        for py_name, name in names:
            if name in reserved or name.startswith(GENERATED_PREFIX):
                self.refuse("%s '%s'" % (where, py_name),
                            "its SystemVerilog name '%s' is one the generated code uses itself" % name)
            elif name == owner:
                self.refuse("%s '%s'" % (where, py_name),
                            "its SystemVerilog name '%s' is that of its function" % name)
            elif name in seen:
                self.refuse("%s '%s'" % (where, py_name),
                            "its SystemVerilog name '%s' clashes with that of '%s'" % (name, seen[name]))
            seen[name] = py_name


def _hint_text(hint: Any) -> str:
    if hint is None or hint is type(None):
        return "None"
    if isinstance(hint, type):
        return hint.__name__
    return repr(hint).replace("typing.", "")


def _is_public(name: str) -> bool:
    return not name.startswith("_")


def build_model(module: Any, module_name: str, package: str) -> ModuleModel:
    """Reads the module; raises Refusal with every problem found."""
    from tavrik import is_sv_export  # the model's own import made it importable

    builder = _Builder(module_name)
    source = Path(getattr(module, "__file__", "") or module_name).name
    model = ModuleModel(module_name, source, package)
    members = [(n, v) for n, v in vars(module).items()
               if _is_public(n) and getattr(v, "__module__", None) == module.__name__
               and (inspect.isfunction(v) or inspect.isclass(v))]
    marked = [(n, v) for n, v in members if is_sv_export(v)]
    chosen = marked if marked else [(n, v) for n, v in members if inspect.isclass(v) or _annotated(v)]
    for name, value in sorted(chosen, key=lambda item: item[0]):
        if inspect.isfunction(value):
            f = builder.callable(name, value, "function '%s'" % name, skip_self=False)
            if f is not None:
                model.functions.append(f)
        else:
            c = _class_model(builder, name, value)
            if c is not None:
                model.classes.append(c)
    builder.clashes("name", [(f.py_name, f.name) for f in model.functions] +
                    [(c.py_name, c.name) for c in model.classes], PACKAGE_NAMES)
    for f in model.functions:
        builder.clashes("function '%s', parameter" % f.py_name,
                        [(p.py_name, p.name) for p in f.params], PACKAGE_NAMES, owner=f.name)
    in_class = PACKAGE_NAMES | CLASS_NAMES
    for c in model.classes:
        builder.clashes("class '%s', method" % c.py_name, [(m.py_name, m.name) for m in c.methods], in_class)
        builder.clashes("class '%s', method '__init__', parameter" % c.py_name,
                        [(p.py_name, p.name) for p in c.init.params], in_class)
        for m in c.methods:
            builder.clashes("class '%s', method '%s', parameter" % (c.py_name, m.py_name),
                            [(p.py_name, p.name) for p in m.params], in_class, owner=m.name)
    if builder.refusals:
        raise Refusal("\n".join(builder.refusals))
    return model


def _annotated(function: Any) -> bool:
    return bool(getattr(function, "__annotations__", None))


def _class_model(builder: _Builder, name: str, cls: type) -> ClassModel | None:
    from tavrik import is_sv_export

    where = "class '%s'" % name
    try:
        sv = sv_name(name)
    except Refusal as error:
        builder.refuse(where, str(error))
        return None
    # An __init__ inherited from a Python base class counts; object's takes nothing.
    init_function = cls.__init__ if inspect.isfunction(cls.__init__) else (lambda self: None)
    init = builder.callable(name, init_function, "%s, method '__init__'" % name, skip_self=True,
                            result_hint=None)
    methods = [(n, v) for n, v in vars(cls).items()
               if _is_public(n) and inspect.isfunction(v)]
    marked = [(n, v) for n, v in methods if is_sv_export(v)]
    chosen = marked if marked else methods
    model_methods = []
    for method_name, function in sorted(chosen, key=lambda item: item[0]):
        m = builder.callable(method_name, function, "%s, method '%s'" % (name, method_name), skip_self=True)
        if m is not None:
            model_methods.append(m)
    if init is None:
        return None
    init.result = PY_VALUE
    return ClassModel(name, sv, init, model_methods, _first_line(cls))


# ---- writing ----

# Warnings of `verilator -Wall` that the generated code draws by design,
# waived inside the package (and restored after it) so that a user's -Wall
# build passes.
_WAIVERS = [
    "// Waived for -Wall, by design: the classes are not named after this file",
    "// (DECLFILENAME); a parameter keeps its Python name, which may be that of",
    "// a function here (VARHIDDEN); a result narrower than 64 bits reads only",
    "// the low bits of its word (UNUSEDSIGNAL).",
    "// verilator lint_save",
    "// verilator lint_off DECLFILENAME",
    "// verilator lint_off VARHIDDEN",
    "// verilator lint_off UNUSEDSIGNAL",
]


def _arg_line(index: int, p: Param) -> str:
    t = p.type
    if t.kind in ("bool", "i64") or (t.width and not t.wide):
        value = "64'(%s)" % p.name
    elif t.wide:
        # Widened by a cast, which draws no WIDTH warning; the engine keeps
        # the low `width` bits, whatever the others hold.
        value = "tavrik_typed::wide_arg(py_wide_t'(%s), %d)" % (p.name, t.width)
    else:
        value = {
            "real": "$realtobits(%s)",
            "str": "tavrik_typed::str_arg(%s)",
            "bytes": "tavrik_typed::bytes_arg(%s)",
            "ints": "tavrik_typed::ints_arg(%s)",
            "reals": "tavrik_typed::reals_arg(%s)",
            "strs": "tavrik_typed::strs_arg(%s)",
            "obj": "tavrik_typed::obj_arg(%s)",
        }[t.kind] % p.name
    return "tv_args[%d] = %s;" % (index, value)


_QUEUE_READERS = {"bytes": "bytes_result", "ints": "ints_result", "reals": "reals_result",
                  "strs": "strs_result"}
_FAILED = {"bool": "0", "i64": "0", "real": "0.0", "str": "\"\"", "obj": "null"}


def _result(r: SvType) -> str:
    """The expression that reads result word tv_result as type r."""
    if r.wide:
        return "%d'(tavrik_typed_wide_result(tv_result, %d, %d))" % (r.width, r.width, r.kind[0] == "i")
    if r.width:
        return "tv_result[%d:0]" % (r.width - 1)
    return {
        "bool": "tv_result[0]",
        "i64": "tv_result",
        "real": "$bitstoreal(tv_result)",
        "str": "tavrik_typed::str_result(tv_result)",
        "obj": "tavrik_typed::obj_result(tv_result)",
    }.get(r.kind) or "tavrik_typed::%s(tv_result)" % _QUEUE_READERS[r.kind]


def _body(f: Callable, shape: str, shape_init: str, answer: str) -> list[str]:
    """The statements of a wrapper: set up the shape, fill the words, call,
    read the result. `answer` is how the result leaves: "return", "output"
    (a method's last argument `result`) or "obj" (a constructor's)."""
    r = f.result
    # Initialised: Verilator 5.006 takes no output argument of a method for
    # a driver, and a call without arguments writes no word.
    lines = ["py_typed_args_t tv_args%s;" % ("" if f.params else " = '{default: 0}"),
             "longint unsigned tv_result = 0;"]
    if r.kind in _QUEUE_READERS and answer == "return":
        lines.append("%s tv_none;" % r.decl)
        lines.append("tv_none.delete();  // a local queue keeps its contents otherwise")
    lines.append("if (%s == null) %s = %s;" % (shape, shape, shape_init))
    lines += [_arg_line(i, p) for i, p in enumerate(f.params)]
    call = "%s.call(tv_args, %d, tv_result)" % (shape, len(f.params))
    if answer == "obj":
        lines.append("if (!%s) return;" % call)
        lines.append("obj = tavrik_typed::obj_result(tv_result);")
    elif answer == "output":
        lines.append("result = '0;")
        lines.append("if (!%s) return;" % call)
        lines.append("result = %s;" % _result(r))
    elif r.kind == "none":
        lines.append("void'(%s);" % call)
    else:
        failed = "tv_none" if r.kind in _QUEUE_READERS else _FAILED.get(r.kind, "'0")
        lines.append("if (!%s) return %s;" % (call, failed))
        lines.append("return %s;" % _result(r))
    return lines


def _formals(f: Callable, out_param: bool) -> str:
    formals = ["%s %s" % (p.type.decl, p.name) for p in f.params]
    if out_param:
        formals.append("output %s result" % f.result.decl)
    return ", ".join(formals)


def _comment(f: Callable, python_name: str) -> list[str]:
    text = "// %s(%s) -> %s" % (python_name, ", ".join("%s: %s" % (p.py_name, p.type.kind) for p in f.params),
                                f.result.kind)
    lines = [text]
    if f.doc:
        lines.append("// " + f.doc)
    return lines


def _free(c: ClassModel) -> list[str]:
    """free(): each release in an `if` of its own, as Verilator 5.006 does
    not short-circuit `h != null && !h.free()` and dies on the null handle."""
    lines = ["// Releases the Python object and the shapes of its methods; 1 when all went.",
             "function bit free();", "  bit tv_ok = 1;"]
    for handle in ["tv_shape_" + m.name for m in c.methods] + ["obj"]:
        lines += ["  if (%s != null) begin" % handle,
                  "    if (!%s.free()) tv_ok = 0;" % handle,
                  "    %s = null;" % handle,
                  "  end"]
    lines += ["  return tv_ok;", "endfunction"]
    return lines


def render(model: ModuleModel, command: str) -> str:
    out: list[str] = []
    out.append("// %s: typed SystemVerilog API of Python module '%s' (%s)." % (model.package, model.module,
                                                                          model.source))
    out.append("// Generated by `%s`: do not edit, generate it again." % command)
    out.append("// Each call's shape is set up at its first call in an engine run; each call then")
    out.append("// passes its values in one DPI call (tavrik_pkg's py_typed_call, docs/typed-api.md).")
    guard = model.package.upper() + "_SV"
    out += ["`ifndef " + guard, "`define " + guard, "", "package %s;" % model.package,
            "  import tavrik_pkg::*;", ""]
    out += ["  " + line for line in _WAIVERS]
    out.append("")
    out.append("  localparam string MODULE_NAME = \"%s\";" % model.module)
    for f in model.functions:
        out.append("")
        out += ["  " + line for line in _comment(f, f.py_name)]
        out.append("  py_typed_call tv_shape_%s;" % f.name)
        ret = f.result.decl
        out.append("  function automatic %s %s(%s);" % (ret, f.name, _formals(f, False)))
        init = "py_typed_call::on_module(MODULE_NAME, \"%s\", \"%s\")" % (f.py_name, f.kinds)
        out += ["    " + line for line in _body(f, "tv_shape_" + f.name, init, "return")]
        out.append("  endfunction")
    for c in model.classes:
        out.append("")
        out.append("  // Python class %s.%s%s" % (model.module, c.py_name, (": " + c.doc) if c.doc else ""))
        out.append("  class %s;" % c.name)
        out.append("    // The Python object (null when its construction failed or after free()).")
        out.append("    py_value obj;")
        out.append("    static protected py_typed_call tv_shape_new;")
        for m in c.methods:
            out.append("    protected py_typed_call tv_shape_%s;" % m.name)
        out.append("")
        out += ["    " + line for line in _comment(c.init, c.py_name)]
        out.append("    function new(%s);" % _formals(c.init, False))
        init = "py_typed_call::on_module(MODULE_NAME, \"%s\", \"%s\")" % (c.py_name, c.init.kinds)
        out += ["      " + line for line in _body(c.init, "tv_shape_new", init, "obj")]
        out.append("    endfunction")
        for m in c.methods:
            out.append("")
            out += ["    " + line for line in _comment(m, m.py_name)]
            # Verilator 5.006 refuses class methods answering more than 64 bits.
            out_param = m.result.wide
            ret = "void" if out_param else m.result.decl
            out.append("    function %s %s(%s);" % (ret, m.name, _formals(m, out_param)))
            init = "py_typed_call::on_object(obj, \"%s\", \"%s\")" % (m.py_name, m.kinds)
            out += ["      " + line for line in _body(m, "tv_shape_" + m.name, init,
                                                      "output" if out_param else "return")]
            out.append("    endfunction")
        out.append("")
        out += ["    " + line for line in _free(c)]
        out.append("  endclass")
    out += ["", "  // verilator lint_restore", "endpackage", "", "`endif  // " + guard, ""]
    return "\n".join(out)


# ---- command ----

def generate(module_name: str, package: str | None = None) -> tuple[ModuleModel, str]:
    """Imports the module and answers its model and the package text."""
    if os.getcwd() not in sys.path and "" not in sys.path:
        sys.path.insert(0, os.getcwd())
    try:
        module = importlib.import_module(module_name)
    except Exception as error:
        raise Refusal("module '%s' does not import: %s: %s" % (module_name, type(error).__name__, error))
    package = package or module_name.replace(".", "_") + "_pkg"
    if not package.isidentifier() or not package.isascii() or package in SV_KEYWORDS:
        raise Refusal("module '%s': '%s' is no SystemVerilog package name" % (module_name, package))
    model = build_model(module, module_name, package)
    command = "tavrik-config gen-sv %s --package %s" % (module_name, package)
    return model, render(model, command)


def write_atomically(path: Path, text: str) -> None:
    """The file appears whole or not at all."""
    path.parent.mkdir(parents=True, exist_ok=True)
    fd, temporary = tempfile.mkstemp(prefix="." + path.name, dir=path.parent)
    try:
        with os.fdopen(fd, "w") as stream:
            stream.write(text)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv: Sequence[str]) -> int:
    parser = argparse.ArgumentParser(
        prog="tavrik-config gen-sv",
        description="Write a typed SystemVerilog package for a Python module: an SV function per "
        "function with type hints, an SV class per class (or what tavrik.sv_export marks).")
    parser.add_argument("module", help="the Python module to import (found from the current directory "
                        "and PYTHONPATH)")
    parser.add_argument("--out", help="the file to write (default: standard output)")
    parser.add_argument("--package", help="the SystemVerilog package's name (default: MODULE_pkg)")
    args = parser.parse_args(argv)
    try:
        _, text = generate(args.module, args.package)
    except Refusal as error:
        for line in str(error).splitlines():
            print("tavrik-config gen-sv: %s" % line, file=sys.stderr)
        return 1
    if args.out:
        write_atomically(Path(args.out), text)
    else:
        sys.stdout.write(text)
    return 0
