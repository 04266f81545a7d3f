#!/usr/bin/env python3
"""Joins the text tables of some panel groups into one C++ source.

Each group is one file per language, data/text/<code>/<group>.txt, so that
panels never edit the same table. A line is `key = text` (the text runs to
the end of the line; `\\n` is a line break, `\\\\` a backslash); blank lines
and lines starting with `#` are skipped. Keys are joined group by group in
the order given; a language table keeps the keys it has, in its own order,
so that a test (not the build) reports a missing text.

usage: join_text_tables.py OUT NAMESPACE FUNCTION TEXT_DIR GROUP...
"""

import sys
from pathlib import Path

LANGUAGES = ["en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"]


def unescape(text, where):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            nxt = text[i + 1] if i + 1 < len(text) else ""
            if nxt == "n":
                out.append("\n")
            elif nxt == "\\":
                out.append("\\")
            else:
                sys.exit(f"{where}: unknown escape \\{nxt}")
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_table(path):
    entries, seen = [], set()
    if not path.exists():
        return entries
    raw = path.read_bytes()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        sys.exit(f"{path}: not UTF-8 ({e})")
    for number, line in enumerate(text.split("\n"), 1):
        line = line.rstrip("\r")
        if not line.strip() or line.startswith("#"):
            continue
        key, sep, value = line.partition(" = ")
        where = f"{path}:{number}"
        if not sep or not key or key != key.strip():
            sys.exit(f"{where}: expected `key = text`")
        if key in seen:
            sys.exit(f"{where}: key {key} given twice")
        seen.add(key)
        entries.append((key, unescape(value, where)))
    return entries


def literal(s):
    out = ['"']
    for b in s.encode("utf-8"):
        ch = chr(b)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= b < 127:
            out.append(ch)
        else:
            out.append(f'\\{b:03o}')
    out.append('"')
    return "".join(out)


def main():
    out, namespace, function, text_dir, *groups = sys.argv[1:]
    text_dir = Path(text_dir)
    lines = [
        "// Generated from data/text by join_text_tables.py; edit the tables, not this file.",
        '#include "ivask-kit/i18n/language.hpp"',
        "",
        f"namespace {namespace} {{",
        "namespace {",
        "using ::qz::ivask::Language;",
        "using ::qz::ivask::LanguageTable;",
        "using ::qz::ivask::TextEntry;",
        "using ::qz::ivask::TextTables;",
    ]
    for index, code in enumerate(LANGUAGES):
        entries = []
        for group in groups:
            entries += read_table(text_dir / code / f"{group}.txt")
        name = f"k{index}"
        if not entries:
            lines.append(f"constexpr std::span<const TextEntry> {name}{{}};")
            continue
        lines.append(f"constexpr TextEntry {name}[] = {{")
        for key, value in entries:
            lines.append(f"    {{{literal(key)}, {literal(value)}}},")
        lines.append("};")
    lines.append("constexpr LanguageTable kLanguages[] = {")
    for index in range(1, len(LANGUAGES)):
        lines.append(f"    {{k{index}, Language{{{index}}}}},")
    lines.append("};")
    lines += [
        "}  // namespace",
        "",
        f"const TextTables& {function}() {{",
        "  static constexpr TextTables kTables{k0, kLanguages};",
        "  return kTables;",
        "}",
        "",
        f"}}  // namespace {namespace}",
        "",
    ]
    text = "\n".join(lines)
    path = Path(out)
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
