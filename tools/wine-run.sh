#!/bin/sh
# SPDX-License-Identifier: MIT
# wine-run.sh WINE PROGRAM [ARGUMENTS...]: runs a Windows program of the build under Wine, for
# CMake and CTest (the toolchain's emulator).
#
# Wine starts its server's system processes (services, devices) and the desktop's from whichever
# program first needs them, and they inherit that program's output; the desktop's is started
# again whenever a second has passed with no window on it. Were that output a test's pipe, CTest
# would wait on it until they ended, long after the test had. So the program writes into files of
# its own, passed on once it has ended.
set -u
wine=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 125
trap 'rm -rf "$dir"' EXIT
trap 'exit 143' TERM INT HUP
"$wine" "$@" >"$dir/out" 2>"$dir/err"
status=$?
cat "$dir/out"
cat "$dir/err" >&2
exit "$status"
