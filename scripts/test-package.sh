#!/usr/bin/env bash
# Follows the documents as an administrator would and checks the outcome.
# Every command block the README's Installing section, the manual pages'
# EXAMPLES and server.md's migration recipe mark as an example is taken out of
# the document (tests/packaging/doc_example.sh) and run as it is written: the
# packages are built without the test suite and installed, checked (lintian,
# hardening, exports, a C program built with pkg-config and with CMake,
# recinqry-demo in a terminal, the manual pages), a site is set up under
# /srv/finques for a throwaway operator, moved to a throwaway PostgreSQL
# cluster and back, the packages are upgraded, removed and purged, and
# nothing of them may be left. A block that fails fails the run.
# Usage: scripts/test-package.sh   (needs root; builds build-deb as the README does)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
packages=(recinqry librecmgr-dev librecmgr1)
site=/srv/finques
operator=anna
second=bernat  # another operator at the same terminal
group=finques

if [ "$(id -u)" -ne 0 ]; then
  echo "test-package: installing packages needs root; skipped" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 0
fi
for p in "${packages[@]}"; do
  if [ -n "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" ]; then
    echo "test-package: $p is known to dpkg already; remove it first (dpkg --purge $p)" >&2
    exit 1
  fi
done
if [ -e "$site" ]; then
  echo "test-package: $site exists; the site example makes it afresh" >&2
  exit 1
fi

work=$(mktemp -d)
chmod 0755 "$work"
tmux_socket=$work/tmux.sock
made_user=no
made_second=no
made_group=no
getent group "$group" >/dev/null || made_group=yes
cleanup() {
  tmux -S "$tmux_socket" kill-server 2>/dev/null || true
  "$src/scripts/pg-cluster.sh" stop "$work/cluster" >/dev/null 2>&1 || true
  for p in "${packages[@]}"; do
    if [ -n "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" ]; then
      dpkg --purge "${packages[@]}" >/dev/null 2>&1 || echo "test-package: removing the packages failed" >&2
      break
    fi
  done
  rm -rf "$site"
  [ "$made_user" = no ] || userdel -r "$operator" >/dev/null 2>&1 || true
  [ "$made_second" = no ] || userdel -r "$second" >/dev/null 2>&1 || true
  [ "$made_group" = no ] || groupdel "$group" >/dev/null 2>&1 || true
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

# --- The documents' examples
mkdir "$work/blocks" "$work/home"
printf 'y\n%.0s' {1..20} >"$work/answers"
# The block NAME of DOC (relative to the source tree) in a file; prints its path.
take_block() {
  local doc=$1 name=$2 file
  file=$work/blocks/$(basename "$doc")-$name
  sh "$src/tests/packaging/doc_example.sh" "$src/$doc" "$name" >"$file" || fail "$doc has no example $name"
  echo "$doc $name" >>"$work/ran"  # (this runs in a subshell)
  echo "$file"
}
# Writes the block NAME of DOC (a file's text: a C program, a description)
# into DIR/NAME.
write_block() {
  local doc=$1 name=$2 dir=$3
  cp "$(take_block "$doc" "$name")" "$dir/$name"
}
# Runs the block NAME of DOC with bash in DIR as root, stopping at the first
# command that fails, without a terminal; a question (apt's "Do you want to
# continue?") is answered yes, as the administrator would. On a machine
# without sudo, root's `sudo` runs the command itself, as the README tells
# root to leave it out.
run_block() {
  local doc=$1 name=$2 dir=$3 file
  file=$(take_block "$doc" "$name")
  step "$doc: example $name"
  {
    echo "set -eo pipefail"
    command -v sudo >/dev/null || echo 'sudo() { "$@"; }'
    cat "$file"
  } >"$file.sh"
  if ! (cd "$dir" && HOME=$work/home DEBIAN_FRONTEND=noninteractive bash "$file.sh" <"$work/answers" >"$file.log" 2>&1); then
    cat "$file.log" >&2
    fail "$doc: example $name failed"
  fi
}
# Runs the block NAME of DOC in a terminal 80 by 25 as USER and answers the
# inquiry: each pair of arguments after USER is a text to wait for on the
# screen (!TEXT: for it to go) and the tmux keys to send then. Fails unless
# the block ends with 0.
run_block_in_terminal() {
  local doc=$1 name=$2 user=$3 file
  shift 3
  file=$(take_block "$doc" "$name")
  step "$doc: example $name, as $user in a terminal"
  {
    echo "set -eo pipefail"
    cat "$file"
  } >"$file.sh"
  chmod 0644 "$file.sh"
  rm -f "$work/exit"
  tmux -S "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 -s "$name" \
    "runuser -u '$user' -- env PGSERVICEFILE='${PGSERVICEFILE:-}' bash '$file.sh'; echo \$? > '$work/exit'"
  screen_has() { grep -q -e "$1" <<<"$(tmux -S "$tmux_socket" capture-pane -p -t "$name" 2>/dev/null)"; }
  screen_lacks() { ! screen_has "$1"; }
  while [ $# -ge 2 ]; do
    local text=$1 keys=$2
    shift 2
    if [ "${text#!}" != "$text" ]; then
      wait_for 30 screen_lacks "${text#!}" || fail "$doc: example $name still shows \"${text#!}\""
    elif ! wait_for 30 screen_has "$text"; then
      tmux -S "$tmux_socket" capture-pane -p -t "$name" >&2 || true
      fail "$doc: example $name did not show \"$text\""
    fi
    # shellcheck disable=SC2086
    [ -z "$keys" ] || tmux -S "$tmux_socket" send-keys -t "$name" $keys
  done
  wait_for 15 test -s "$work/exit" || fail "$doc: example $name did not end"
  [ "$(cat "$work/exit")" = 0 ] || fail "$doc: example $name ended with $(cat "$work/exit")"
}

# --- Building and installing, as the README says
run_block README.md build-deps "$src"
run_block README.md build "$src"
debs=("$src"/build-deb/*.deb)
[ ${#debs[@]} -eq 3 ] || fail "expected 3 packages in build-deb, got: ${debs[*]}"
cp "${debs[@]}" "$work/"

step "lintian"
# Only the tags the packages override, each with its reason, may be found.
lintian --pedantic -I --fail-on error,warning,info,pedantic "${debs[@]}" ||
  fail "lintian reports tags that are not overridden"

run_block README.md install "$src"
version=$(dpkg-query -W -f='${Version}' recinqry)
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p")" = "install ok installed" ] || fail "$p is not installed"
done

cd "$work"
export HOME=$work/home
unset XDG_DATA_HOME WRKROOT WRKTMP

step "installed files"
[ "$(command -v recinqry)" = /usr/bin/recinqry ] || fail "recinqry is not /usr/bin/recinqry"
[ "$(rmutil --version)" = "rmutil $version" ] || fail "rmutil --version: $(rmutil --version)"
[ "$(recinqry --version)" = "recinqry $version" ] || fail "recinqry --version: $(recinqry --version)"
for f in /usr/bin/recinqry /usr/bin/rmutil /usr/lib/*/librecmgr.so.1; do
  dynamic=$(readelf -d "$f")
  ! grep -q 'R.*PATH' <<<"$dynamic" || fail "$f carries an RPATH or RUNPATH"
  grep -q 'BIND_NOW' <<<"$dynamic" || fail "$f is not bound at start-up (-z now)"
done
for f in /usr/bin/recinqry /usr/bin/rmutil; do
  grep -q '__[a-z_]*_chk' <<<"$(nm -D "$f")" || fail "$f calls no checked libc function (_FORTIFY_SOURCE)"
done
archive=$(echo /usr/lib/*/librecmgr.a)
! grep -q debug_info <<<"$(objdump -h "$archive")" || fail "$archive carries debugging information"
! grep -q "$src" <<<"$(strings "$archive")" || fail "$archive names the build's directory"
grep -q 'librecmgr.so.1 ' <<<"$(ldconfig -p)" || fail "librecmgr.so.1 is not in the linker cache"
sh "$src/tests/packaging/check_exports.sh" /usr/lib/*/librecmgr.so.1
for f in server.md operations.md file-format.md statuses.md; do
  [ -f "/usr/share/doc/recinqry/$f" ] || fail "/usr/share/doc/recinqry/$f is not installed"
done

step "reading the installed demo changes nothing in it"
before=$(find /usr/share/recinqry | sort)
rmutil stat /usr/share/recinqry/demo/DADES/CobramH.dat >/dev/null
rmutil check /usr/share/recinqry/demo/DADES/FinquesH.dat >/dev/null
rmutil save /usr/share/recinqry/demo/DADES/PropietH.dat >/dev/null
[ "$(find /usr/share/recinqry | sort)" = "$before" ] || fail "reading the demo as root made files in it"

step "a C program built with pkg-config"
mkdir pc
cp "$src/tests/packaging/recmgr_client.c" pc/prog.c
run_block README.md pkg-config "$work/pc"
grep -Eq 'librecmgr.so.1 => /(usr/)?lib/' <<<"$(ldd pc/prog)" || fail "prog does not use the installed library"
mkdir data-pc
pc/prog data-pc
[ -s data-pc/client.dat ] || fail "no data file made"
# The libraries of a static link, as pkg-config gives them, with the
# packages librecmgr-dev depends on: the program links and runs.
static_libs=$(pkg-config --static --libs recmgr) || fail "pkg-config --static --libs recmgr failed"
cc pc/prog.c $(pkg-config --cflags recmgr) -o pc/prog-static $static_libs ||
  fail "no link with pkg-config --static --libs recmgr: $static_libs"
mkdir data-pc-static
pc/prog-static data-pc-static
[ -s data-pc-static/client.dat ] || fail "no data file made by the program linked with --static's libraries"

step "a load stopped by SIGTERM"
mkdir stopped
rmutil create stopped/CobramH.dat /usr/share/recinqry/demo/ddf/CobramH.xdf >/dev/null
mkfifo stopped/unl
rmutil load stopped/CobramH.dat stopped/unl 2>stopped/err &
loader=$!
exec 3>stopped/unl
rmutil save /usr/share/recinqry/demo/DADES/CobramH.dat >&3
wait_for 20 compgen -G "stopped/CobramH.dat.load-*" >/dev/null || fail "the load made no work copy"
kill -TERM "$loader"
status=0
wait "$loader" || status=$?
exec 3>&-
[ "$status" -eq $((128 + 15)) ] || fail "the stopped load ended with $status, not by SIGTERM"
grep -q "interrupted; nothing loaded" stopped/err || fail "the stopped load said: $(cat stopped/err)"
! compgen -G "stopped/CobramH.dat.load-*" >/dev/null || fail "the stopped load left its work copy"
[ "$(rmutil check stopped/CobramH.dat)" = "stopped/CobramH.dat: ok, 0 records" ] ||
  fail "the stopped load's file: $(rmutil check stopped/CobramH.dat 2>&1)"

step "a C program built with find_package(recmgr)"
mkdir cmake-client
cp pc/prog.c cmake-client/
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

step "recmgr(3): the example program, linked both ways"
mkdir man3
write_block packaging/man/recmgr.3 demo.c "$work/man3"
run_block packaging/man/recmgr.3 link "$work/man3"
run_block packaging/man/recmgr.3 link-static "$work/man3"
# Each makes its demo.dat afresh.
(cd man3 && ./demo && rm demo.dat* && ./demo-static) || fail "recmgr(3)'s example program failed"
! grep -q librecmgr <<<"$(ldd man3/demo-static)" || fail "recmgr(3)'s static link uses the shared library"

step "rmutil(1)"
mkdir man1-rmutil man1-describe
run_block packaging/man/rmutil.1 copy "$work/man1-rmutil"
cmp <(rmutil save man1-rmutil/finques/receipts.dat) man1-rmutil/finques/CobramH.unl ||
  fail "rmutil(1)'s copy of the receipts differs"
run_block packaging/man/rmutil.1 describe "$work/man1-describe"

step "README: installing under a folder of one's own"
run_block README.md install-prefix "$src"
rm -rf "$HOME/opt"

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
demo_has() { grep -q -e "$1" <<<"$(tmux -S "$tmux_socket" capture-pane -p -t demo 2>/dev/null)"; }
if ! wait_for 30 demo_has "Codi de finca:"; then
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

# --- A site, as recinqry(1) sets one up, for a throwaway operator
if ! getent passwd "$operator" >/dev/null; then
  useradd --create-home --shell /bin/bash "$operator"
  made_user=yes
fi
# The office's data, as the old system's utility unloaded it.
mkdir "$HOME/unl"
for f in FinquesH PropietH CobramH; do
  rmutil save "/usr/share/recinqry/demo/DADES/$f.dat" >"$HOME/unl/$f.unl"
done
run_block packaging/man/recinqry.1 site "$work"
for f in FinquesH PropietH CobramH; do
  cmp <(rmutil save "$site/DADES/$f.dat") "$HOME/unl/$f.unl" || fail "the site's $f.dat differs from its unload"
done
# The operator sees the estates list (F4: the work file), closes it and leaves.
run_block_in_terminal packaging/man/recinqry.1 terminal "$operator" "de finca:" F4 "0003  " Escape \
  "!0003  " Escape
for f in Browse.tmp WinPush.tmp; do
  [ ! -e "$site/TERM02/$f" ] || fail "the operator's run left $f behind"
done

# The operator's run is killed (-9) with the estates list shown: its work
# files stay, the operator's own. Another operator of the site's group at
# the same terminal opens the list all the same (they are replaced).
step "a killed run, then another operator at the same terminal"
if ! getent passwd "$second" >/dev/null; then
  useradd --create-home --shell /bin/bash "$second"
  made_second=yes
fi
usermod -a -G "$group" "$second"
tmux -S "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 -s killed \
  "runuser -u '$operator' -- env WRKROOT=$site/ WRKTMP=$site/TERM02/ recinqry"
screen_of() { tmux -S "$tmux_socket" capture-pane -p -t "$1" 2>/dev/null; }
shows() { grep -q -e "$2" <<<"$(screen_of "$1")"; }
wait_for 30 shows killed "de finca:" || fail "the first operator's inquiry did not start"
tmux -S "$tmux_socket" send-keys -t killed F4
wait_for 30 shows killed "0003  " || fail "the first operator's estates list did not show"
pkill -9 -u "$operator" -x recinqry || fail "no recinqry of $operator to kill"
for f in Browse.tmp WinPush.tmp; do
  [ "$(stat -c %U "$site/TERM02/$f" 2>/dev/null)" = "$operator" ] || fail "the killed run left no $f of its own"
done
run_block_in_terminal packaging/man/recinqry.1 terminal "$second" "de finca:" F4 "0003  " Escape \
  "!0003  " Escape
for f in Browse.tmp Browse.tmp.new WinPush.tmp.new; do
  [ ! -e "$site/TERM02/$f" ] || fail "the second operator's run left $f behind"
done
# The window stack keeps the killed run's frames below (a program of the
# suite that started another may have left them), now in a file of the
# second operator's.
[ "$(stat -c %U "$site/TERM02/WinPush.tmp")" = "$second" ] || fail "WinPush.tmp was not replaced"

# --- server.md: the site's files to a throwaway cluster and back
step "a throwaway PostgreSQL cluster"
"$src/scripts/pg-cluster.sh" start "$work/cluster" >/dev/null
cluster_port=$(cat "$work/cluster/port")
psql "$(cat "$work/cluster/conninfo")" -q -v ON_ERROR_STOP=1 \
  -c "CREATE ROLE finques LOGIN" -c "CREATE DATABASE finques OWNER finques" >/dev/null
cat >"$work/pg_service.conf" <<EOF
[finques]
host=$work/cluster
port=$cluster_port
dbname=finques
user=finques
EOF
chmod 0644 "$work/pg_service.conf"
export PGSERVICEFILE=$work/pg_service.conf
for f in FinquesH PropietH CobramH; do rmutil save "$site/DADES/$f.dat" >"$work/$f.before"; done
run_block recmgr/docs/server.md to-server "$work"
[ -f "$site/DADES/recmgr.conf" ] || fail "the site has no recmgr.conf after the move to the server"
for f in FinquesH PropietH CobramH; do
  [ ! -e "$site/DADES/$f.dat" ] || fail "DADES/$f.dat is a SQLite file after the move to the server"
  cmp <(rmutil save "$site/DADES/$f.dat") "$work/$f.before" || fail "$f on the server differs"
done
# The operator's inquiry lists estate 12's receipts from the server.
run_block_in_terminal packaging/man/recinqry.1 terminal "$operator" "de finca:" "1 2 Enter" \
  "TOTAL" Escape "!TOTAL" Escape
run_block recmgr/docs/server.md to-sqlite "$work"
[ ! -e "$site/DADES/recmgr.conf" ] || fail "the site still has a recmgr.conf after the move back"
for f in FinquesH PropietH CobramH; do
  cmp <(rmutil save "$site/DADES/$f.dat") "$work/$f.before" || fail "$f back from the server differs"
done
# An operator writes the files moved back (an owner name set and cleared):
# they are the site's group's, as before the move.
step "an operator's write after the move back"
runuser -u "$operator" -- rmutil owner "$site/DADES/CobramH.dat" OWNER1 >/dev/null ||
  fail "the operator cannot write DADES/CobramH.dat after the move back"
runuser -u "$operator" -- rmutil owner "$site/DADES/CobramH.dat" --clear --owner OWNER1 >/dev/null ||
  fail "the operator cannot clear the owner name after the move back"
unset PGSERVICEFILE
"$src/scripts/pg-cluster.sh" stop "$work/cluster" >/dev/null

# --- Upgrading: packages of a later version, installed with the README's command
step "upgrade"
# What an earlier version left beside the demo's data files when root ran
# the demo in place (its lock files): the upgrade and the purge after it
# must leave nothing of it.
demo_dades=/usr/share/recinqry/demo/DADES
for f in FinquesH PropietH CobramH; do touch "$demo_dades/$f.dat-lock"; done
touch "$demo_dades/CobramH.dat-wal" "$demo_dades/CobramH.dat-shm"
newversion=$version+upgrade1
mkdir "$work/upgrade"
for deb in "${debs[@]}"; do
  tree=$work/upgrade/tree
  rm -rf "$tree"
  dpkg-deb -R "$deb" "$tree"
  sed -i "s/^Version: .*/Version: $newversion/; s/(= $version)/(= $newversion)/g" "$tree/DEBIAN/control"
  [ ! -f "$tree/DEBIAN/shlibs" ] || sed -i "s/(= $version)/(= $newversion)/" "$tree/DEBIAN/shlibs"
  dpkg-deb --root-owner-group -b "$tree" "$work/upgrade/$(basename "${deb%%_*}")_${newversion}_amd64.deb" >/dev/null
done
rm "${debs[@]}"
cp "$work"/upgrade/*.deb "$src/build-deb/"
run_block README.md install "$src"
rm "$src"/build-deb/*.deb
cp "$work"/*.deb "$src/build-deb/"
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status} ${Version}' "$p")" = "install ok installed $newversion" ] ||
    fail "$p is not upgraded: $(dpkg-query -W -f='${Status} ${Version}' "$p" 2>&1)"
done
left=$(find "$demo_dades" -name '*-lock' -o -name '*-wal' -o -name '*-shm')
[ -z "$left" ] || fail "the upgrade left the earlier version's side files: $left"
touch "$demo_dades/CobramH.dat-lock"  # as a run of this version as root would leave it

# --- Removing and purging, both ways the README tells
gone() {
  for p in "${packages[@]}"; do
    [ -z "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" ] || fail "dpkg still knows $p after $1"
  done
  for f in /usr/bin/recinqry /usr/bin/rmutil /usr/bin/recinqry-demo /usr/include/recmgr.h /usr/share/recinqry \
    /usr/share/doc/recinqry /usr/share/doc/librecmgr1 /usr/share/doc/librecmgr-dev; do
    [ ! -e "$f" ] || fail "$f is still there after $1"
  done
  ! grep -q librecmgr <<<"$(ldconfig -p)" || fail "librecmgr is still in the linker cache after $1"
}
run_block README.md remove "$src"
gone "remove, purge"
dpkg -i "$work"/*.deb >/dev/null
run_block README.md purge "$src"
gone "purge"

# Every example the documents mark has run. server.md's failover recipe
# (failover-...) needs several hosts: tests/e2e/failover_recipe.sh runs it and
# checks the same of its own.
cd "$src"
for doc in README.md packaging/man/recinqry.1 packaging/man/rmutil.1 packaging/man/recmgr.3 recmgr/docs/server.md; do
  for name in $(sh tests/packaging/doc_example.sh --list "$doc"); do
    case "$doc $name" in "recmgr/docs/server.md failover-"*) continue ;; esac
    grep -qxF "$doc $name" "$work/ran" || fail "$doc: example $name was not run"
  done
done
step "ok"
