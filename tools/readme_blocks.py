#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every C and C++ block of README.md built as a vendor builds it. A block with a main() is a
watchdog: a program linked with the dialog library and its framework; any other block is a
plug-in: a shared library built against the plug-in header.

Against a build tree (a CTest test):
    readme_blocks.py README.md --cc CC --cxx CXX --include DIR... --library FILE... [--flag F]...
Against an installed prefix, from another test: build_against_prefix(readme, prefix, work, env),
each block a CMake project of its own that finds the package with find_package."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

LANGUAGES = {"c": "c", "cpp": "cpp", "c++": "cpp", "cxx": "cpp"}
# What a vendor's build would warn about is a fault of the example.
WARNINGS = ["-Wall", "-Wextra", "-Werror"]


def blocks(readme):
    """(language, first line in README.md, text) of every fenced C or C++ block."""
    found = []
    text = open(readme, encoding="utf-8").read()
    for match in re.finditer(r"^```([A-Za-z+]*)[ \t]*\n(.*?)^```[ \t]*$", text, re.M | re.S):
        language = LANGUAGES.get(match.group(1).lower())
        if language is not None:
            line = text.count("\n", 0, match.start()) + 2
            found.append((language, line, match.group(2)))
    return found


def is_program(source):
    return re.search(r"\bint\s+main\s*\(", source) is not None


def file_name(index, language):
    return f"block{index}." + ("c" if language == "c" else "cpp")


def build_against_tree(readme, cc, cxx, includes, libraries, extra, work):
    failures = []
    for index, (language, line, source) in enumerate(blocks(readme)):
        path = os.path.join(work, file_name(index, language))
        open(path, "w", encoding="utf-8").write(source)
        compiler = [cc, "-std=c11"] if language == "c" else [cxx, "-std=c++17"]
        flags = compiler + WARNINGS + extra + [f"-I{d}" for d in includes]
        if is_program(source):
            rpath = sorted({os.path.dirname(library) for library in libraries})
            command = flags + [path, "-o", path + ".out"] + libraries + \
                [f"-Wl,-rpath,{d}" for d in rpath]
        else:
            command = flags + ["-shared", "-fPIC", "-fvisibility=hidden", path, "-o",
                               path + ".so"]
        run = subprocess.run(command, text=True, capture_output=True)
        kind = "program" if is_program(source) else "plug-in"
        if run.returncode != 0:
            failures.append(f"README.md:{line}: the {kind} does not build:\n{run.stderr}")
        else:
            print(f"README.md:{line}: {kind}: built")
    return failures


def build_against_prefix(readme, prefix, work, env):
    """Builds each block as a project of its own against `prefix`; gives the failures."""
    failures = []
    for index, (language, line, source) in enumerate(blocks(readme)):
        project = os.path.join(work, f"readme-block{index}")
        os.makedirs(project)
        name = file_name(index, language)
        open(os.path.join(project, name), "w", encoding="utf-8").write(source)
        if is_program(source):
            target = (f"add_executable(block {name})\n"
                      "target_link_libraries(block PRIVATE"
                      " QRVSysIRSendReportUI::QRVSysIRSendReportUI"
                      " QRVSysIRSendReportUI::ZINFramework)\n")
        else:
            target = (f"add_library(block MODULE {name})\n"
                      "target_link_libraries(block PRIVATE QRVSysIRSendReportUI::PluginApi)\n"
                      "set_target_properties(block PROPERTIES C_VISIBILITY_PRESET hidden"
                      " CXX_VISIBILITY_PRESET hidden)\n")
        open(os.path.join(project, "CMakeLists.txt"), "w").write(
            "cmake_minimum_required(VERSION 3.25)\n"
            "project(ReadmeBlock LANGUAGES C CXX)\n"
            "set(CMAKE_C_STANDARD 11)\nset(CMAKE_CXX_STANDARD 17)\n"
            "find_package(QRVSysIRSendReportUI 1 REQUIRED)\n" + target +
            f"target_compile_options(block PRIVATE {' '.join(WARNINGS)})\n")
        build = os.path.join(project, "build")
        steps = [["cmake", "-S", project, "-B", build, "-G", "Ninja",
                  f"-DCMAKE_PREFIX_PATH={prefix}"], ["cmake", "--build", build]]
        for step in steps:
            run = subprocess.run(step, text=True, capture_output=True, env=env)
            if run.returncode != 0:
                failures.append(f"README.md:{line}: does not build against {prefix}:\n"
                                f"{run.stdout}{run.stderr}")
                break
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("readme")
    parser.add_argument("--cc", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--library", action="append", default=[])
    parser.add_argument("--flag", action="append", default=[],
                        help="a compiler flag the build tree's libraries need (a sanitizer's)")
    options = parser.parse_args()
    found = blocks(options.readme)
    if not found:
        sys.exit(f"{options.readme}: no C or C++ block")
    with tempfile.TemporaryDirectory(prefix="qrvsys-readme-") as work:
        failures = build_against_tree(options.readme, options.cc, options.cxx, options.include,
                                      options.library, options.flag, work)
    if failures:
        sys.exit("\n".join(failures))
    print(f"{len(found)} blocks of {options.readme} built against the build tree")


if __name__ == "__main__":
    main()
