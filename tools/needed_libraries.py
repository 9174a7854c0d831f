#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The libraries a program or library loads, read from its own dynamic section and those of the
libraries it names, as the system's loader would follow them.

    needed_libraries.py --elf|--pe=OBJDUMP BINARY... [--needs NAME]... [--never PREFIX]...

--elf: a Linux binary; its direct dependencies are the NEEDED entries `readelf -d` prints, all it
loads is what `ldd` resolves. --pe=OBJDUMP: a Windows binary; its direct dependencies are the DLL
names `OBJDUMP -p` prints, all it loads are those followed through the DLLs of its own folder
(Windows' own DLLs are not followed). Each --needs NAME must be a direct dependency of every
BINARY; no library loaded by any BINARY, directly or not, may start with a --never PREFIX."""
import os
import subprocess
import sys


def run(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def elf_direct(binary):
    lines = run(["readelf", "-d", binary]).splitlines()
    return [line.split("[", 1)[1].rstrip("]") for line in lines if "(NEEDED)" in line]


def elf_loaded(binary):
    names = []
    for line in run(["ldd", binary]).splitlines():
        word = line.split()[0] if line.split() else ""
        if word and not word.startswith("linux-vdso"):
            names.append(os.path.basename(word))
    return names


def pe_direct(objdump, binary):
    lines = run([objdump, "-p", binary]).splitlines()
    return [line.split("DLL Name:", 1)[1].strip() for line in lines if "DLL Name:" in line]


def pe_loaded(objdump, binary):
    folder = os.path.dirname(os.path.abspath(binary))
    present = {name.lower(): name for name in os.listdir(folder)}
    seen, todo = [], [binary]
    while todo:
        for name in pe_direct(objdump, todo.pop()):
            if name.lower() in (s.lower() for s in seen):
                continue
            seen.append(name)
            if name.lower() in present:
                todo.append(os.path.join(folder, present[name.lower()]))
    return seen


def main():
    binaries, needs, never, objdump, elf = [], [], [], None, False
    arguments = iter(sys.argv[1:])
    for argument in arguments:
        if argument == "--elf":
            elf = True
        elif argument.startswith("--pe="):
            objdump = argument[len("--pe="):]
        elif argument == "--needs":
            needs.append(next(arguments))
        elif argument == "--never":
            never.append(next(arguments))
        else:
            binaries.append(argument)
    if not binaries or elf == (objdump is not None):
        sys.exit(__doc__)
    failures = []
    for binary in binaries:
        direct = elf_direct(binary) if elf else pe_direct(objdump, binary)
        loaded = elf_loaded(binary) if elf else pe_loaded(objdump, binary)
        name = os.path.basename(binary)
        failures += [f"{name} does not name {n}; it names {direct}" for n in needs
                     if n not in direct]
        failures += [f"{name} loads {library}" for library in loaded
                     if any(library.lower().startswith(p.lower()) for p in never)]
        print(f"{name}: names {', '.join(direct)}")
    if failures:
        sys.exit("\n".join(failures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
