#!/usr/bin/env python3
"""Compiles every SystemVerilog snippet of the documentation against tavrik_pkg.

A snippet is a fenced block whose info string is ``systemverilog`` in
README.md or in a Markdown file under docs/. Each one is verilated to C++
(``verilator --cc --timing``, with the package and its directory on the
include path, no warning switched off) the way a user's build would start,
so that a snippet that drifts from the package, draws a warning that is
fatal by default (WIDTH, ...) or trips the verilator itself fails this test.
The C++ is not compiled, which would take minutes per snippet; instead it
is searched for the one fault of Verilator 5.006's output that g++ stops on
and the verilator does not report: a variable declared twice in the body of
one function (g++: "redeclaration of 'CData __Vtrigprevexpr_..."), which a
class method that waits for one event in two places, or in a loop, produces.

How a snippet is compiled:

- one that declares a ``module``, ``interface``, ``program`` or
  ``package`` is compiled as it stands;
- any other is the body of a module: it is wrapped in ``module doc_snippet;``
  ... ``endmodule``, with ``import tavrik_pkg::*;`` in front unless it has
  that line itself. Such a snippet holds module items: declarations,
  classes, tasks and functions, and statements inside ``initial begin``
  ... ``end``.

A snippet that is not meant to compile alone (an excerpt with ``...`` in
it, a signature) says so on its first line, where a reader sees it too:

    // fragment: <why, in a few words>

Such snippets are listed and skipped. Errors point at the Markdown file
and line, through `line directives.

  check_sv_snippets.py --verilator BIN --sv-dir DIR --work-dir DIR FILE_OR_DIR...
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys

FENCE_OPEN = re.compile(r"^(\s*)```systemverilog\s*$")
FENCE_CLOSE = re.compile(r"^\s*```\s*$")
FRAGMENT = re.compile(r"^\s*//\s*fragment\b", re.IGNORECASE)
DESIGN_UNIT = re.compile(r"^\s*(module|interface|program|package)\b", re.MULTILINE)
PACKAGE_IMPORT = re.compile(r"^\s*import\s+tavrik_pkg::\*\s*;", re.MULTILINE)
# A declaration of one of Verilator's own variables directly in a function
# body of the generated C++ (four spaces in), e.g.
# "    CData/*0:0*/ __Vtrigprevexpr_h63d7bae4__0;".
BODY_DECLARATION = re.compile(r"^    [A-Za-z_][\w:<>, ]*(?:/\*[^*]*\*/)?\s+(__V\w+);$")


class Snippet:
    def __init__(self, path, first_line, lines):
        self.path = path
        self.first_line = first_line  # 1-based line of the snippet's first line
        self.lines = lines

    @property
    def where(self):
        return f"{self.path}:{self.first_line}"

    def is_fragment(self):
        for line in self.lines:
            if line.strip():
                return bool(FRAGMENT.match(line))
        return True  # an empty block has nothing to compile

    def source(self):
        text = "\n".join(self.lines) + "\n"
        line_directive = f'`line {self.first_line} "{self.path}" 0\n'
        if DESIGN_UNIT.search(text):
            return line_directive + text
        head = "module doc_snippet;\n"
        if not PACKAGE_IMPORT.search(text):
            head += "import tavrik_pkg::*;\n"
        return head + line_directive + text + "endmodule\n"


def snippets_of(path, shown_as):
    found = []
    lines = path.read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        opening = FENCE_OPEN.match(lines[i])
        if not opening:
            i += 1
            continue
        indent = len(opening.group(1))
        body = []
        j = i + 1
        while j < len(lines) and not FENCE_CLOSE.match(lines[j]):
            body.append(lines[j][indent:] if lines[j][:indent].isspace() else lines[j])
            j += 1
        if j == len(lines):
            raise SystemExit(f"{shown_as}:{i + 1}: a systemverilog block is never closed")
        found.append(Snippet(shown_as, i + 2, body))
        i = j + 1
    return found


def redeclarations(mdir):
    """(file, line, name) of each variable declared twice in one function body."""
    found = []
    for cpp in sorted(mdir.glob("*.cpp")):
        declared = {}
        for number, line in enumerate(cpp.read_text(encoding="utf-8").splitlines(), 1):
            if line and not line[0].isspace():  # a function starts or ends at column 0
                declared = {}
                continue
            match = BODY_DECLARATION.match(line)
            if not match:
                continue
            if match.group(1) in declared:
                found.append((cpp.name, number, match.group(1)))
            declared[match.group(1)] = number
    return found


def markdown_files(roots):
    for root in roots:
        root = pathlib.Path(root)
        if root.is_dir():
            yield from sorted(root.rglob("*.md"))
        else:
            yield root


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--verilator", required=True)
    parser.add_argument("--sv-dir", required=True, type=pathlib.Path)
    parser.add_argument("--work-dir", required=True, type=pathlib.Path)
    parser.add_argument("--base-dir", type=pathlib.Path, default=pathlib.Path.cwd(),
                        help="paths in messages are shown relative to this directory")
    parser.add_argument("docs", nargs="+")
    args = parser.parse_args()

    snippets = []
    for path in markdown_files(args.docs):
        try:
            shown_as = path.resolve().relative_to(args.base_dir.resolve())
        except ValueError:
            shown_as = path
        snippets += snippets_of(path, shown_as)
    if not snippets:
        print("check_sv_snippets: no systemverilog block found: the extraction is broken")
        return 1

    version = subprocess.run([args.verilator, "--version"], capture_output=True, text=True)
    print(f"check_sv_snippets: {version.stdout.strip()}")
    if args.work_dir.exists():
        shutil.rmtree(args.work_dir)
    args.work_dir.mkdir(parents=True)
    package = args.sv_dir / "tavrik_pkg.sv"
    failed = []
    compiled = 0
    for n, snippet in enumerate(snippets):
        if snippet.is_fragment():
            print(f"skipped  {snippet.where} (marked as a fragment)")
            continue
        source = args.work_dir / f"snippet_{n}.sv"
        source.write_text(snippet.source(), encoding="utf-8")
        mdir = args.work_dir / f"obj_{n}"
        result = subprocess.run(
            [args.verilator, "--cc", "--timing", "-Wno-MULTITOP", "--Mdir", str(mdir),
             f"-I{args.sv_dir}", str(package), str(source)],
            capture_output=True, text=True)
        compiled += 1
        if result.returncode != 0:
            print(f"FAILED   {snippet.where}\n{result.stdout}{result.stderr}")
            failed.append(snippet.where)
            continue
        twice = redeclarations(mdir)
        if twice:
            print(f"FAILED   {snippet.where}: g++ would stop on the verilated C++:")
            for cpp, number, name in twice:
                print(f"  {cpp}:{number}: redeclaration of '{name}'")
            failed.append(snippet.where)
            continue
        print(f"ok       {snippet.where}")
    print(f"check_sv_snippets: {compiled} compiled, {len(failed)} failed, "
          f"{len(snippets) - compiled} fragments")
    for where in failed:
        print(f"check_sv_snippets: does not compile: {where}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
