#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, as CTest's emulator for the
# build configured with cmake/mingw-w64-x86_64.cmake:
#
#   scripts/wine-run.sh BUILD_DIR DLL_DIR PROGRAM [ARGS...]
#
# The Wine prefix is BUILD_DIR/wine (made on first use, one maker at a time),
# Wine says nothing of its own (WINEDEBUG=-all) and needs no display, and the
# program finds the DLLs of DLL_DIR (SQLite, libpq, OpenSSL, the MinGW
# runtime) and those beside it. Wine's server for the prefix stays up a while
# after the last program ends, so a run of many short tests starts it once.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 BUILD_DIR DLL_DIR PROGRAM [ARGS...]" >&2; exit 2; }
build=$(mkdir -p "$1" && cd "$1" && pwd) dlls=$2
shift 2
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$build"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      # No Mono or Gecko: nothing here needs them, and their installers would ask.
      WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
      wineserver -w 9>&-
    fi
  ) 9>"$build/wine.lock"
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-run: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
fi
# A server kept for 30 s after its last client (an error when one runs
# already), and Wine's own service processes started with it: none of them
# may hold this run's output open, which CTest waits for.
# One run starts them while the others wait.
(
  flock 9
  if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
    wine wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$build/wine.lock"
# Wine's drive Z: is the root of the Linux file system.
dlls=$(cd "$dlls" && pwd)
export WINEPATH="Z:${dlls//\//\\}"
exec wine "$@"
