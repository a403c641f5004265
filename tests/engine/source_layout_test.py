"""The shape of cpp/src that docs/architecture.md describes, held by a test.

A newcomer finds their way in the engine because its parts are folders, its
files are short, its includes run one way and its Python lives in .py files.
Each of those slips back quietly under day-to-day change; this test names the
file that breaks one.
"""
import re
import sys
import unittest
from pathlib import Path

SRC = Path(__file__).resolve().parents[2] / "cpp" / "src"
SOURCES = sorted(p for p in SRC.rglob("*") if p.suffix in (".h", ".cpp"))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

LONGEST_SOURCE = 400
MOST_FILES_IN_ENGINE = 10
MOST_STATICS_IN_HEADER = 20


def unit(path: Path) -> str:
    """A header and its source are one unit: src-relative path without suffix."""
    return str(path.relative_to(SRC).with_suffix(""))


def include_graph() -> dict:
    units = {unit(p) for p in SOURCES}
    graph = {u: set() for u in units}
    for path in SOURCES:
        for name in INCLUDE.findall(path.read_text()):
            target = str(Path(name).with_suffix(""))
            if target in units and target != unit(path):
                graph[unit(path)].add(target)
    return graph


def find_circle(graph: dict):
    """One circle of units as a list, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph[node]):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


class SourceLayoutTest(unittest.TestCase):
    def test_finder_sees_a_planted_circle(self):
        self.assertEqual(find_circle({"a": {"b"}, "b": {"c"}, "c": {"a"}}), ["a", "b", "c", "a"])
        self.assertIsNone(find_circle({"a": {"b"}, "b": set(), "c": {"a", "b"}}))

    def test_includes_make_no_circle(self):
        self.assertIsNone(find_circle(include_graph()))

    def test_no_source_is_long(self):
        long = {str(p.relative_to(SRC)): n for p in SOURCES
                if (n := len(p.read_text().splitlines())) > LONGEST_SOURCE}
        self.assertEqual(long, {})

    def test_engine_is_in_folders(self):
        engine = SRC / "engine"
        direct = [p.name for p in engine.iterdir() if p.is_file()]
        self.assertLessEqual(len(direct), MOST_FILES_IN_ENGINE, sorted(direct))
        self.assertTrue(any(p.is_dir() for p in engine.iterdir()))

    def test_no_header_is_a_bag_of_statics(self):
        crowded = {}
        for path in SOURCES:
            if path.suffix == ".h":
                count = len(re.findall(r"^\s*static\b", path.read_text(), re.M))
                if count > MOST_STATICS_IN_HEADER:
                    crowded[str(path.relative_to(SRC))] = count
        self.assertEqual(crowded, {})

    def test_no_python_function_in_cpp(self):
        # Python compiled in comes from python/tavrik/*.py as generated
        # includes, never from a string written in a C++ source.
        defs = {str(p.relative_to(SRC)) for p in SOURCES
                if re.search(r'^\s*"?\s*(async\s+)?def \w+\(.*\)\s*(->.*)?:', p.read_text(), re.M)}
        self.assertEqual(defs, set())


if __name__ == "__main__":
    sys.exit(unittest.main())
