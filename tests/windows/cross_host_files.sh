#!/usr/bin/env bash
# One data file used by the Linux build and the Windows one under Wine:
#   tests/windows/cross_host_files.sh LINUX_BUILD WINDOWS_BUILD [SERVER_CONNINFO_FILE]
# A SQLite file written by Linux's rmutil is checked and saved by rmutil.exe
# and stays byte for byte what it was; both save the same unload from it; a
# copy made under Wine is read by Linux and saved alike. With a server, the
# file is copied to it from Windows and back from it by Linux, and again the
# other way round, and each copy saves the same unload.
set -euo pipefail
linux=$(cd "$1" && pwd) windows=$(cd "$2" && pwd) server=${3:-}
run_win() { "$(dirname "$0")/../../scripts/wine-run.sh" "$windows" "$windows/win-deps/bin" "$windows/rmutil.exe" "$@"; }
fail() { echo "cross_host_files: $*" >&2; exit 1; }
dir=$(mktemp -d "$windows/cross-host.XXXXXX")
trap 'rm -rf "$dir"' EXIT
src=$(ls "$linux"/demo/DADES/*.dat 2>/dev/null | head -n1) || true
[ -n "$src" ] || fail "no data file in $linux/demo/DADES (build the Linux demo)"
# A file of Linux's own making, with records.
"$linux/rmutil" copy "$src" "$dir/linux.dat"
"$linux/rmutil" save "$dir/linux.dat" >"$dir/linux.unl"
[ -s "$dir/linux.unl" ] || fail "the Linux file saved nothing"
before=$(sha256sum <"$dir/linux.dat")
run_win check "$dir/linux.dat" >/dev/null || fail "rmutil.exe check refused Linux's file"
run_win save "$dir/linux.dat" >"$dir/windows.unl"
[ "$(sha256sum <"$dir/linux.dat")" = "$before" ] || fail "reading under Wine changed Linux's file"
cmp "$dir/linux.unl" "$dir/windows.unl" || fail "the unloads of Linux and Windows differ"
# A file of Windows' making, read by Linux.
run_win copy "$dir/linux.dat" "$dir/windows.dat"
"$linux/rmutil" check "$dir/windows.dat" >/dev/null || fail "Linux's rmutil check refused the Windows file"
"$linux/rmutil" save "$dir/windows.dat" | cmp - "$dir/linux.unl" || fail "the Windows copy saves other records"
if [ -n "$server" ]; then
  mkdir -p "$dir/srv"
  printf 'server = %s\nschema = crosshost\n' "$(cat "$server")" >"$dir/srv/recmgr.conf"
  run_win copy "$dir/linux.dat" "$dir/srv/fromwin.dat" --replace
  "$linux/rmutil" copy "$dir/srv/fromwin.dat" "$dir/back-linux.dat"
  "$linux/rmutil" save "$dir/back-linux.dat" | cmp - "$dir/linux.unl" || fail "Windows to server to Linux lost records"
  "$linux/rmutil" copy "$dir/linux.dat" "$dir/srv/fromlinux.dat" --replace
  run_win copy "$dir/srv/fromlinux.dat" "$dir/back-windows.dat"
  run_win save "$dir/back-windows.dat" | cmp - "$dir/linux.unl" || fail "Linux to server to Windows lost records"
fi
echo "cross_host_files: the same records on both hosts$([ -n "$server" ] && echo ", through the server too")"
