"""Writes typed_table.h, the engine's C++ form of python/tavrik/_typed_table.py.

Usage: write_typed_table.py TABLE_PY OUT_H. The header is rewritten only
when its text changes, so an unchanged table rebuilds nothing."""
import sys
from pathlib import Path

table_path, out_path = Path(sys.argv[1]), Path(sys.argv[2])
table: dict = {}
exec(compile(table_path.read_text(), str(table_path), "exec"), table)


def tag(name: str) -> str:
    return "k" + name[0].upper() + name[1:]


lines = [
    "// Generated from python/tavrik/_typed_table.py by cmake/write_typed_table.py:",
    "// edit that file.",
    "#pragma once",
    "",
    "#include <cstddef>",
    "",
    "namespace typed_table {",
    "",
    "constexpr std::size_t kMaxArgs = %d;" % table["MAX_ARGS"],
    "constexpr int kMaxWidth = %d;" % table["MAX_WIDTH"],
    "",
    "}  // namespace typed_table",
    "",
    "// X(name, tag, result_only) for each kind named by a word, in tag order.",
    "#define TAVRIK_TYPED_NAMED_KINDS(X) \\",
]
kinds = table["NAMED_KINDS"]
for i, name in enumerate(kinds):
    last = i == len(kinds) - 1
    lines.append("  X(%s, %s, %s)%s" % (name, tag(name), "true" if name in table["RESULT_ONLY_KINDS"] else "false",
                                      "" if last else " \\"))
text = "\n".join(lines) + "\n"
if not out_path.exists() or out_path.read_text() != text:
    out_path.parent.mkdir(parents=True, exist_ok=True)
    out_path.write_text(text)
