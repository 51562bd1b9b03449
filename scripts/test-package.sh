#!/usr/bin/env bash
# Makes the Debian packages from a built tree, checks them with lintian,
# installs them on this machine and tries them from outside the source tree
# as a new user would: recinqry-demo in a terminal, rmutil --version, a C
# program built with pkg-config and one with CMake against the installed
# library, the manual pages; then removes them again, whatever happened.
# Usage: scripts/test-package.sh [BUILD_DIR]   (default build; needs root)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=${1:-build}
packages=(recinqry librecmgr-dev librecmgr1)

if [ "$(id -u)" -ne 0 ]; then
  echo "test-package: installing packages needs root; skipped" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 0
fi
for p in "${packages[@]}"; do
  if grep -q installed <<<"$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)"; then
    echo "test-package: $p is installed already; remove it first (dpkg --purge $p)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
tmux_socket=$work/tmux.sock
installed=no
cleanup() {
  tmux -S "$tmux_socket" kill-server 2>/dev/null || true
  if [ "$installed" = yes ]; then
    dpkg --purge "${packages[@]}" >/dev/null || echo "test-package: removing the packages failed" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step() { echo "test-package: $*"; }
fail() {
  echo "test-package: FAILED: $*" >&2
  exit 1
}
# (Output is taken into a variable before grep -q looks at it: with pipefail,
# a pipe into grep -q fails when grep stops reading early.)

# Wait up to $1 seconds for the command that follows to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

step "packages from $build"
# Packages install under /usr; reconfiguring rebuilds nothing but the
# configured files.
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB -B "$work/debs" >/dev/null)
debs=("$work"/debs/*.deb)
[ ${#debs[@]} -eq 3 ] || fail "expected 3 packages, got: ${debs[*]}"

step "lintian"
lintian --fail-on error,warning "${debs[@]}" || fail "lintian reports errors or warnings"

step "dpkg -i"
installed=yes
dpkg -i "${debs[@]}" >/dev/null
version=$(dpkg-query -W -f='${Version}' recinqry)

cd "$work"
mkdir home
export HOME=$work/home
unset XDG_DATA_HOME WRKROOT WRKTMP

step "installed files"
[ "$(command -v recinqry)" = /usr/bin/recinqry ] || fail "recinqry is not /usr/bin/recinqry"
[ "$(rmutil --version)" = "rmutil $version" ] || fail "rmutil --version: $(rmutil --version)"
for f in /usr/bin/recinqry /usr/bin/rmutil /usr/lib/*/librecmgr.so.1; do
  ! grep -q 'R.*PATH' <<<"$(readelf -d "$f")" || fail "$f carries an RPATH or RUNPATH"
done
grep -q 'librecmgr.so.1 ' <<<"$(ldconfig -p)" || fail "librecmgr.so.1 is not in the linker cache"
sh "$src/tests/packaging/check_exports.sh" /usr/lib/*/librecmgr.so.1

step "a C program built with pkg-config"
cp "$src/tests/packaging/recmgr_client.c" prog.c
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror prog.c $(pkg-config --cflags --libs recmgr) -o prog
grep -Eq 'librecmgr.so.1 => /(usr/)?lib/' <<<"$(ldd ./prog)" || fail "prog does not use the installed library"
mkdir data-pc
./prog data-pc
[ -s data-pc/client.dat ] || fail "no data file made"

step "a C program built with find_package(recmgr)"
mkdir cmake-client
cp prog.c cmake-client/
cat > cmake-client/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
# The static library is C++ inside: its program links with the C++ driver.
project(client C CXX)
find_package(recmgr 1 REQUIRED)
add_executable(client prog.c)
target_link_libraries(client PRIVATE recmgr::recmgr)
add_executable(client_static prog.c)
target_link_libraries(client_static PRIVATE recmgr::recmgr_static)
CMAKE
cmake -S cmake-client -B cmake-client/build >/dev/null
cmake --build cmake-client/build >/dev/null
mkdir data-cmake data-static
cmake-client/build/client data-cmake
cmake-client/build/client_static data-static
! grep -q librecmgr <<<"$(ldd cmake-client/build/client_static)" || fail "client_static uses the shared library"

step "recinqry-demo in a terminal"
# A folder that is not a copy of the demo is left alone.
mkdir notdemo
touch notdemo/keep
if recinqry-demo "$work/notdemo" </dev/null >/dev/null 2>&1; then
  fail "recinqry-demo used a folder that is not a copy of the demo"
fi
[ -e notdemo/keep ] && [ ! -e notdemo/DADES ] || fail "recinqry-demo changed a foreign folder"

tmux -S "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 -s demo \
  "recinqry-demo; echo \$? > '$work/demo-exit'"
screen_has() { grep -q "$1" <<<"$(tmux -S "$tmux_socket" capture-pane -p -t demo 2>/dev/null)"; }
if ! wait_for 30 screen_has "Codi de finca:"; then
  tmux -S "$tmux_socket" capture-pane -p -t demo >&2 || true
  fail "recinqry-demo did not show the estate form"
fi
tmux -S "$tmux_socket" send-keys -t demo Escape
wait_for 15 test -s "$work/demo-exit" || fail "Esc did not end recinqry-demo"
[ "$(cat "$work/demo-exit")" = 0 ] || fail "recinqry-demo ended with $(cat "$work/demo-exit")"
copy=$HOME/.local/share/recinqry-demo
[ -f "$copy/DADES/CobramH.dat" ] || fail "the demo was not copied to $copy"
rmutil check "$copy/DADES/CobramH.dat" >/dev/null || fail "the copied receipts file does not check clean"
# A later run opens the same copy; --fresh makes a new one. (Without a
# terminal the inquiry itself stops at once, which is all these need.)
touch "$copy/DADES/operator-note"
recinqry-demo </dev/null >/dev/null 2>&1 || true
[ -e "$copy/DADES/operator-note" ] || fail "a second recinqry-demo replaced the user's copy"
recinqry-demo --fresh </dev/null >/dev/null 2>&1 || true
[ ! -e "$copy/DADES/operator-note" ] && [ -f "$copy/DADES/CobramH.dat" ] ||
  fail "recinqry-demo --fresh did not make a new copy"

step "manual pages"
for page in man1/recinqry.1 man1/recinqry-demo.1 man1/rmutil.1 man3/recmgr.3; do
  file=/usr/share/man/$page.gz
  [ -f "$file" ] || fail "$file is not installed"
  out=$(MANWIDTH=80 man --warnings=all -l "$file" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "man -l $file: $out"
  zcat "$file" | mandoc -T lint -W warning || fail "mandoc -T lint $file"
done
man -w recmgr >/dev/null || fail "man does not find recmgr(3)"

step "removal"
cd "$src"
dpkg --purge "${packages[@]}" >/dev/null
installed=no
for f in /usr/bin/recinqry /usr/bin/rmutil /usr/bin/recinqry-demo /usr/include/recmgr.h; do
  [ ! -e "$f" ] || fail "$f is still there after removal"
done
! grep -q librecmgr <<<"$(ldconfig -p)" || fail "librecmgr is still in the linker cache"
step "ok"
