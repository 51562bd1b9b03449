#!/usr/bin/env bash
# Runs a Windows program under Wine in a console of its own. Wine gives a
# program a working console (the screen buffer and input records of
# WriteConsoleOutputW, ReadConsoleInputW and their kin) only when its standard
# input is a terminal; from CTest, with no terminal and no display, the
# console calls fail. So the program runs on a pseudo-terminal of the given
# size (script(1)); what it writes to standard output and error goes to a file
# that is printed after it ends, and its exit status is this script's.
# (Wine 8's console draws on that terminal but keeps a window of its own,
# the whole 80 x 150 buffer, whatever the terminal's size: a test sets the
# window's size through the console.)
#
#   console-session.sh PREFIX COLUMNSxROWS PROGRAM [ARGS...]
#
# PREFIX is the Wine prefix, made on first use (one maker at a time).
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 PREFIX COLUMNSxROWS PROGRAM [ARGS...]" >&2; exit 2; }
prefix=$1 size=$2
shift 2
columns=${size%x*} rows=${size#*x}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
if [ ! -f "$prefix/system.reg" ]; then
  flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1'
fi
dir=$(mktemp -d)
# script's input stays open and silent while the program runs: at the end of
# its input script would type an end-of-file character (a NUL to Wine's
# console in raw mode, read as Ctrl+@).
exec 3< <(exec sleep 3600 2>/dev/null)
silent=$!
trap 'kill $silent 2>/dev/null; rm -rf "$dir"' EXIT
command=$(printf '%q ' wine "$@")
script -qec "stty cols $columns rows $rows; $command >'$dir/out' 2>&1; echo \$? >'$dir/rc'" /dev/null \
  <&3 >/dev/null 2>&1 || true
cat "$dir/out" 2>/dev/null | tr -d '\r' || true
[ -f "$dir/rc" ] || { echo "console-session: the program did not run" >&2; exit 1; }
exit "$(cat "$dir/rc")"
