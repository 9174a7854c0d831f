#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""./check_runpath.py FOLDER...: fails when an ELF file under the folders has a RUNPATH or RPATH
entry that is empty or relative. The dynamic loader takes an empty entry for the current directory
and a relative one from it, so a library planted where the program is started would be loaded.
Allowed are absolute entries and those that start with $ORIGIN."""
import os
import re
import subprocess
import sys

_ENTRY_LINE = re.compile(r"\((RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]\s*$")


def elf_files(root):
    """Every regular ELF file under root; links are skipped (their target is found by name)."""
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as f:
                    if f.read(4) != b"\x7fELF":
                        continue
            except OSError:
                continue
            yield path


def search_paths(path):
    """[(tag, [entries])] of the file's dynamic section; [] when it has none."""
    out = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True,
                         check=True).stdout
    return [(m.group(1), m.group(2).split(":"))
            for m in map(_ENTRY_LINE.search, out.splitlines()) if m]


def allowed(entry):
    return entry.startswith("/") or re.match(r"^(\$ORIGIN|\$\{ORIGIN\})(/|$)", entry) is not None


def check(roots):
    """(number of files with a search path, ["file: problem", ...])."""
    with_paths = 0
    problems = []
    for root in roots:
        for path in elf_files(root):
            found = search_paths(path)
            with_paths += bool(found)
            for tag, entries in found:
                empty = entries.count("")
                relative = [e for e in entries if e and not allowed(e)]
                if empty or relative:
                    what = ([f"{empty} empty entries"] if empty else []) + relative
                    problems.append(f"{path}: {tag} [{':'.join(entries)}]: {', '.join(what)}")
    return with_paths, problems


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with_paths, problems = check(sys.argv[1:])
    for problem in problems:
        print(problem)
    if with_paths == 0:
        sys.exit("no ELF file with a RUNPATH or RPATH under " + " ".join(sys.argv[1:]))
    if problems:
        sys.exit(f"{len(problems)} file(s) search an empty or relative folder for libraries")
    print(f"{with_paths} ELF file(s) with a search path, all absolute or $ORIGIN-relative")


if __name__ == "__main__":
    main()
