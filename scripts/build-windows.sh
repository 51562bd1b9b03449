#!/usr/bin/env bash
# Builds for 64-bit Windows (MinGW-w64, posix threads) on the Linux build
# machine: the third-party libraries the record manager links with, SQLite,
# OpenSSL and PostgreSQL's libpq, each from Debian's own source package
# pinned to the version Debian ships for the machine's binary package
# (libsqlite3-dev, libssl-dev, libpq-dev), a smoke program that links with
# them (tests/windows/libs_smoke.c), and then the project itself with
# cmake/mingw-w64-x86_64.cmake in BUILD_DIR: recmgr.dll (with its import
# library librecmgr.dll.a and recmgr.h), librecmgr.a, rmutil.exe and the
# test programs, and the DLLs they need beside them.
#
#   scripts/build-windows.sh BUILD_DIR [--test | --smoke CONNINFO]
#
# With --test it then runs the project's tests under Wine through CTest
# (ctest --test-dir BUILD_DIR: the unit suites and the record manager's, on
# SQLite and on a throwaway PostgreSQL cluster of this host). LINUX_BUILD in
# the environment names a Linux build of the project: the files shared with
# it are tested too (tests/windows/cross_host_files.sh).
#
# The sources are fetched with `apt-get source` through a private apt
# configuration under BUILD_DIR/win-src/apt (deb-src entries for the mirrors
# and suites of the machine's own sources, its own state and cache); the
# machine's apt configuration is left alone and nothing is fetched from
# anywhere else. Sources are unpacked under BUILD_DIR/win-src; headers,
# import libraries and DLLs land in BUILD_DIR/win-deps/{include,lib,bin}
# (with the MinGW runtime DLLs they need). A library already built for its
# version is skipped, so the script is cheap to run again.
#
# With the argument `--smoke CONNINFO` after BUILD_DIR it then runs the smoke
# program under Wine (WINEPREFIX in BUILD_DIR/wine): it opens an in-memory
# SQLite database and connects to the PostgreSQL server CONNINFO names.
#
# Needs the packages of scripts/install-windows-deps.sh. The library builds
# are long; they run at the lowest CPU and I/O priority with make -j2
# (WIN_JOBS overrides).
set -euo pipefail

die() { echo "build-windows: $*" >&2; exit 1; }
say() { echo "build-windows: $*" >&2; }

[ $# -ge 1 ] || die "usage: $0 BUILD_DIR [--smoke CONNINFO]"
mkdir -p "$1"
build=$(cd "$1" && pwd)
shift
smoke_conninfo= run_tests=
if [ "${1:-}" = --smoke ]; then
  [ $# -eq 2 ] || die "usage: $0 BUILD_DIR --smoke CONNINFO"
  smoke_conninfo=$2
elif [ "${1:-}" = --test ]; then
  [ $# -eq 1 ] || die "usage: $0 BUILD_DIR --test"
  run_tests=1
elif [ $# -gt 0 ]; then
  die "usage: $0 BUILD_DIR [--test | --smoke CONNINFO]"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
src=$build/win-src
deps=$build/win-deps
jobs=${WIN_JOBS:-2}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
for tool in "$cc" "$host-g++-posix" "$host-windres" "$host-dlltool" apt-get dpkg-source tclsh perl make; do
  command -v "$tool" >/dev/null || die "$tool not found: run scripts/install-windows-deps.sh"
done
low=(nice -n 19)
command -v ionice >/dev/null && low+=(ionice -c3)
mkdir -p "$src" "$deps/include" "$deps/lib" "$deps/bin" "$deps/stamps"

# --- A private apt configuration with the machine's mirrors as deb-src ------
apt_dir=$src/apt
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
          -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State=$apt_dir/state" -o "Dir::Cache=$apt_dir/cache"
          -o "Debug::NoLocking=1")
# Root's downloads run as the _apt user, who may not reach BUILD_DIR.
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)

# Writes the deb-src twins of the machine's deb sources (one-line and deb822).
write_sources() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
  local f
  : >"$apt_dir/sources.list.new"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list.new"
  done
  rm -f "$apt_dir/sources.list.d/"*.sources
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # A stanza whose Types has deb gets Types: deb-src; the others are dropped.
    awk 'function flush() { if (keep) printf "%s\n", block; block = ""; keep = 0 }
         /^[[:space:]]*$/ { flush(); next }
         /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) keep = 1; block = block "Types: deb-src\n"; next }
         /^Enabled:[[:space:]]*no/ { keep = -1 }
         { block = block $0 "\n" }
         END { flush() }' "$f" | awk 'keep != -1' >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
  grep -qs . "$apt_dir/sources.list" "$apt_dir/sources.list.d/"*.sources ||
    die "no deb entries in /etc/apt/sources.list{,.d} to take the deb-src from"
}

# Refreshes the private index when it is a day old or its sources changed.
apt_updated=
apt_update() {
  [ -n "$apt_updated" ] && return 0
  apt_updated=1
  local before
  before=$(cat "$apt_dir"/sources.list "$apt_dir"/sources.list.d/* 2>/dev/null | md5sum || true)
  write_sources
  if [ -f "$apt_dir/updated" ] && [ -z "$(find "$apt_dir/updated" -mmin +1440)" ] &&
     [ "$(cat "$apt_dir"/sources.list "$apt_dir"/sources.list.d/* | md5sum)" = "$before" ]; then
    return 0
  fi
  say "updating the private source index"
  apt-get "${apt_opts[@]}" -qq update
  touch "$apt_dir/updated"
  # A source the mirror did not serve is asked for again with a new index.
  rm -f "$src"/*.unavailable
}

# Prints "SOURCE VERSION" of the binary package BIN: its installed version
# (STATE installed), or the candidate apt would install (STATE candidate).
source_of() {
  local bin=$1 state=$2 line=
  [ "$state" = installed ] &&
    line=$(dpkg-query -W -f='${db:Status-Abbrev} ${source:Package} ${source:Version}\n' "$bin" 2>/dev/null |
           awk '$1 == "ii" { print $2, $3; exit }')
  [ "$state" = candidate ] &&
    line=$(apt-cache show --no-all-versions "$bin" 2>/dev/null | awk '
      /^Package:/ { pkg = $2 } /^Version:/ { ver = $2 }
      /^Source:/ { src = $2; if ($3 ~ /^\(/) { sver = $3; gsub(/[()]/, "", sver) } }
      END { if (ver != "") print (src != "" ? src : pkg), (sver != "" ? sver : ver) }')
  echo "$line"
}

# Fetches and unpacks the source package SRC=VER under win-src/SRC_VER and
# sets tree to the unpacked tree; fails when the mirror does not serve it
# (remembered: not asked again).
tree=
fetch_source() {
  local name=$1 ver=$2 dir
  dir=$src/${name}_$ver
  tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n1 || true)
  [ -n "$tree" ] && [ -f "$dir/.unpacked" ] && return 0
  [ -f "$dir.unavailable" ] && return 1
  rm -rf "$dir"
  mkdir -p "$dir"
  say "fetching the source of $name $ver"
  if ! (cd "$dir" && apt-get "${apt_opts[@]}" -qq source "$name=$ver" >"$dir.log" 2>&1); then
    grep -h '^E:' "$dir.log" >&2 || true
    rm -rf "$dir"
    touch "$dir.unavailable"
    return 1
  fi
  touch "$dir/.unpacked"
  tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1)
}

# The versions of source package SRC the private index lists, newest first.
listed_versions() {
  apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' |
    sort -u | while read -r v; do
      n=0
      while read -r w; do dpkg --compare-versions "$w" gt "$v" && n=$((n + 1)); done < <(
        apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
      echo "$n $v"
    done | sort -n | cut -d' ' -f2
}

# Copies the MinGW runtime DLLs that the DLLs and programs in win-deps/bin
# import (libwinpthread, libgcc_s, libstdc++) beside them.
copy_runtime() {
  local dll path
  for dll in libwinpthread-1.dll libgcc_s_seh-1.dll libstdc++-6.dll; do
    path=$("$cc" -print-file-name="$dll")
    [ -f "$path" ] || path=$(find /usr/lib/gcc/$host /usr/$host -name "$dll" -path '*posix*' 2>/dev/null | head -n1)
    [ -z "$path" ] && [ -f /usr/$host/lib/$dll ] && path=/usr/$host/lib/$dll
    [ -f "$path" ] && cp -u "$path" "$deps/bin/"
  done
  return 0
}

# Runs the build of library NAME (a function and its arguments) with its
# output in win-src/NAME.log, shown in part when it fails; tells its wall time.
timed() {
  local name=$1 t0 log=$src/$1.log
  shift
  t0=$(date +%s)
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "$name failed to build (the whole output: $log)"
  fi
  say "$name built in $(($(date +%s) - t0)) s"
}

# --- SQLite -----------------------------------------------------------------
build_sqlite() {
  local tree=$1 b flags enables features
  # The compile options and the configure switches Debian builds libsqlite3
  # with (debian/rules). The amalgamation is the same for every system, but
  # configure's feature flags shape the generated parser, so it is generated
  # natively with them.
  flags=$(grep -oE -- '-DSQLITE_[A-Z0-9_]+(=[A-Za-z0-9_]+)?' "$tree/debian/rules" | sort -u | tr '\n' ' ')
  enables=$(grep -oE -- '--enable-[a-z0-9-]+' "$tree/debian/rules" | sort -u | tr '\n' ' ')
  [ -n "$flags" ] || die "no SQLITE_ options in $tree/debian/rules"
  b=$tree/win-amalgamation
  rm -rf "$b" && mkdir -p "$b"
  # shellcheck disable=SC2086
  (cd "$b" && "${low[@]}" "$tree/configure" --disable-tcl $enables \
       CFLAGS="-O2 -fno-strict-aliasing $flags" --quiet >/dev/null &&
     "${low[@]}" make -s sqlite3.c sqlite3.h >/dev/null)
  # configure moved the SQLITE_ENABLE_ and SQLITE_OMIT_ ones here and kept
  # the others in CFLAGS.
  # shellcheck disable=SC2046,SC2086
  features=$(printf '%s\n' $(sed -n 's/^OPT_FEATURE_FLAGS *= *//p' "$b/Makefile") $flags | sort -u | tr '\n' ' ')
  echo "SQLite compile options: $features"
  # shellcheck disable=SC2086
  "${low[@]}" "$cc" -shared -O2 -fno-strict-aliasing $features -DSQLITE_TEMP_STORE=1 \
    -DSQLITE_API='__declspec(dllexport)' -I"$b" "$b/sqlite3.c" \
    -o "$b/sqlite3.dll" -Wl,--out-implib,"$b/libsqlite3.dll.a"
  cp "$b/sqlite3.h" "$deps/include/"
  cp "$b/sqlite3.dll" "$deps/bin/"
  cp "$b/libsqlite3.dll.a" "$deps/lib/"
}

# --- OpenSSL ----------------------------------------------------------------
# (OpenSSL 3.0 has no no-docs; build_libs makes no documents anyway.)
build_openssl() {
  local tree=$1
  (cd "$tree" &&
     "${low[@]}" ./Configure mingw64 --cross-compile-prefix=$host- no-tests shared \
       CC=gcc-posix --prefix="$deps" --libdir=lib >/dev/null &&
     "${low[@]}" make -s -j"$jobs" build_libs >/dev/null)
  rm -rf "$deps/include/openssl"
  mkdir -p "$deps/include/openssl"
  cp "$tree"/include/openssl/*.h "$deps/include/openssl/"
  cp "$tree"/libcrypto-*.dll "$tree"/libssl-*.dll "$deps/bin/"
  cp "$tree/libcrypto.dll.a" "$tree/libssl.dll.a" "$deps/lib/"
}

# --- libpq ------------------------------------------------------------------
build_libpq() {
  local tree=$1 b
  b=$tree/win-build
  rm -rf "$b" && mkdir -p "$b"
  (cd "$b" &&
     "${low[@]}" "$tree/configure" --host=$host CC="$cc" --with-ssl=openssl \
       --without-readline --without-zlib --without-icu --without-gssapi \
       --with-includes="$deps/include" --with-libraries="$deps/lib" --quiet >/dev/null &&
     "${low[@]}" make -s -j"$jobs" -C src/interfaces/libpq >/dev/null)
  cp "$b/src/interfaces/libpq/libpq.dll" "$deps/bin/"
  cp "$b/src/interfaces/libpq/libpq.a" "$deps/lib/libpq.dll.a"
  cp "$tree/src/interfaces/libpq/libpq-fe.h" "$tree/src/include/postgres_ext.h" \
    "$b/src/include/pg_config_ext.h" "$deps/include/"
}

# Builds library NAME from the source of binary package BIN unless its stamp
# names the same version. The version is the installed package's, so that
# the Windows and the Linux builds use the same; when the mirror does not
# serve that source, the candidate's (what apt-get install would give), then
# the newest other version the mirror serves in the machine's suites.
library() {
  local name=$1 bin=$2 stamp installed candidate srcname v listed
  stamp=$deps/stamps/$name
  installed=$(source_of "$bin" installed)
  if [ -n "$installed" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$installed" ]; then
    say "$name: $installed already built"
    return
  fi
  apt_update
  candidate=$(source_of "$bin" candidate)
  srcname=$(echo "$installed $candidate" | awk '{ print $1 }')
  [ -n "$srcname" ] || die "no version of $bin known to apt (apt-get update first)"
  tree=
  listed=$(listed_versions "$srcname")
  for v in $({ echo "$installed" | cut -s -d' ' -f2; echo "$candidate" | cut -s -d' ' -f2
               echo "$listed"; } | awk 'NF && !seen[$0]++'); do
    grep -qxF -- "$v" <<<"$listed" || continue
    if [ "$(cat "$stamp" 2>/dev/null)" = "$srcname $v" ]; then
      say "$name: $srcname $v already built"
      return
    fi
    if fetch_source "$srcname" "$v"; then
      break
    fi
    say "$name: the mirror does not serve the source of $srcname $v"
    tree=
  done
  [ -n "$tree" ] || die "no source of $srcname to be had from the mirror"
  say "$name: building $srcname $v"
  rm -f "$stamp"
  timed "$name" "build_$name" "$tree"
  echo "$srcname $v" >"$stamp"
}

library sqlite libsqlite3-dev
library openssl libssl-dev
library libpq libpq-dev
copy_runtime

# pkg-config files for the Windows builds (PKG_CONFIG_LIBDIR=win-deps/lib/pkgconfig).
mkdir -p "$deps/lib/pkgconfig"
# shellcheck disable=SC2016
pc() { # NAME VERSION LIBS [REQUIRES]
  printf 'prefix=%s\nincludedir=${prefix}/include\nlibdir=${prefix}/lib\n\n' "$deps"
  printf 'Name: %s\nDescription: %s for 64-bit Windows\nVersion: %s\n' "$1" "$1" "$2"
  [ -n "${4:-}" ] && printf 'Requires.private: %s\n' "$4"
  printf 'Cflags: -I${includedir}\nLibs: -L${libdir} %s\n' "$3"
}
upstream() { cut -d' ' -f2 "$deps/stamps/$1" | sed 's/^[0-9]*://; s/[-+~].*//'; }
pc sqlite3 "$(upstream sqlite)" -lsqlite3 >"$deps/lib/pkgconfig/sqlite3.pc"
pc libcrypto "$(upstream openssl)" -lcrypto >"$deps/lib/pkgconfig/libcrypto.pc"
pc libssl "$(upstream openssl)" -lssl libcrypto >"$deps/lib/pkgconfig/libssl.pc"
pc libpq "$(upstream libpq)" -lpq libssl >"$deps/lib/pkgconfig/libpq.pc"

# --- The smoke program ------------------------------------------------------
smoke=$build/win-smoke
mkdir -p "$smoke"
"$cc" -O2 -Wall -Wextra -Werror -I"$deps/include" "$root/tests/windows/libs_smoke.c" \
  -L"$deps/lib" -lpq -lsqlite3 -o "$smoke/libs_smoke.exe"
say "built $smoke/libs_smoke.exe"

# --- The project --------------------------------------------------------------
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
t0=$(date +%s)
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DRECINQRY_WIN_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECINQRY_WERROR=ON "${launcher[@]}" \
  -DRECINQRY_LINUX_BUILD="${LINUX_BUILD:+$(cd "$LINUX_BUILD" && pwd)}" >/dev/null
cmake --build "$build" -j"$jobs"
# The DLLs the programs load, beside them (Wine and Windows look there first),
# and the record manager's header and import and static libraries.
cp -u "$deps"/bin/*.dll "$build/"
cp -u "$root/recmgr/include/recmgr.h" "$build/recmgr/librecmgr.dll.a" "$build/recmgr/librecmgr.a" "$build/"
say "project built in $(($(date +%s) - t0)) s: $build/recmgr.dll, $build/rmutil.exe"

if [ -n "$run_tests" ]; then
  t0=$(date +%s)
  rc=0
  ctest --test-dir "$build" -j"$jobs" --output-on-failure || rc=$?
  say "tests under Wine ran in $(($(date +%s) - t0)) s"
  exit $rc
fi

[ -n "$smoke_conninfo" ] || exit 0

# Wine, quiet and without a display: a prefix of the build's own.
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "making the Wine prefix $WINEPREFIX"
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
[ -f "$WINEPREFIX/system.reg" ] || die "wineboot made no prefix in $WINEPREFIX"
WINEPATH="$(winepath -w "$deps/bin" 2>/dev/null)" wine "$smoke/libs_smoke.exe" "$smoke_conninfo"
