#!/bin/sh
# SPDX-License-Identifier: MIT
# wine-session.sh COMMAND [ARGUMENTS...]: runs COMMAND with one Wine server kept up for all of it,
# in the prefix WINEPREFIX names.
#
# Wine's server ends a few seconds after its last program has. A program that starts while it is
# ending finds neither the old server nor a new one and fails before its first line (a test failing
# in 0.01 s with no output). A server made persistent for the run leaves no such moment.
set -u
: "${WINEPREFIX:?WINEPREFIX names the prefix}"
export WINEPREFIX
server=
for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver wineserver64 wineserver; do
  if command -v "$candidate" >/dev/null 2>&1; then server=$candidate; break; fi
done
[ -n "$server" ] || { echo "wine-session.sh: no wineserver found" >&2; exit 125; }

# A server still running from before is left to end by itself (it refuses a second one), then ours
# starts.
tries=0
until "$server" -p 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -lt 5 ] || { echo "wine-session.sh: the Wine server would not start" >&2; exit 125; }
  "$server" -w
done
trap '"$server" -k 2>/dev/null' EXIT
trap 'exit 143' TERM INT HUP
"$@"
