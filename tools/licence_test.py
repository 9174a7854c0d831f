#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The project's licence as it is stated: LICENSE holds the MIT licence, and every source file that
opens with a header comment (C and C++, CMake, Python and shell) names it there first, as an SPDX
line in the comment style of its header; no file names another licence. A file that opens with
code has no header, and is given none.

usage: licence_test.py SOURCE_DIR"""
import os
import re
import sys

SPDX = "SPDX-License-Identifier: MIT"
SKIPPED = ("build", ".git", "docs", "corpus", "golden", "__pycache__")


def kind(name):
    if name.endswith((".cpp", ".h", ".c")):
        return "c"
    if name == "CMakeLists.txt" or name.endswith((".cmake", ".cmake.in")):
        return "hash"
    if name.endswith((".py", ".sh")) or name == "run":
        return "script"
    return None


def expected_first(kind_, lines):
    """The line the header must open with, or None when the file has no header comment."""
    if kind_ == "c":
        if lines[0].startswith("//"):
            return 0, "// " + SPDX
        if lines[0].startswith("/*"):
            return 0, "/* " + SPDX + " */"
        return None
    at = 1 if kind_ == "script" and lines[0].startswith("#!") else 0
    if at >= len(lines):
        return None
    if lines[at].startswith("#") or (kind_ == "script" and lines[at].startswith('"""')):
        return at, "# " + SPDX
    return None


source = os.path.abspath(sys.argv[1])
problems = []
licence = open(os.path.join(source, "LICENSE"), encoding="utf-8").read()
if not licence.startswith("MIT License\n") or "Permission is hereby granted, free of charge" \
        not in licence:
    problems.append("LICENSE does not hold the MIT licence")
checked = 0
for folder, subfolders, names in os.walk(source):
    subfolders[:] = [s for s in subfolders if s not in SKIPPED and not s.startswith("build")]
    for name in names:
        kind_ = kind(name)
        if kind_ is None:
            continue
        path = os.path.join(folder, name)
        shown = os.path.relpath(path, source)
        text = open(path, encoding="utf-8", errors="replace").read()
        for other in re.findall(r"^(?://|/\*|#)\s*SPDX-License-Identifier:\s*([^\s*]+)", text,
                                re.M):
            if other != "MIT":
                problems.append(f"{shown}: names the licence {other}")
        lines = text.split("\n")
        header = expected_first(kind_, lines)
        if header is None:
            continue
        checked += 1
        at, line = header
        if lines[at] != line:
            problems.append(f"{shown}:{at + 1}: the header opens without '{line}'")
if problems:
    sys.exit("\n".join(problems))
print(f"LICENSE is MIT, and {checked} file headers say so")
