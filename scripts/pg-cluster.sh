#!/usr/bin/env bash
# A throwaway PostgreSQL cluster in a directory of its own, for the record
# manager's server tests, the benchmarks and the demo on a server.
#
#   scripts/pg-cluster.sh start DIR [LISTEN]   make DIR (if needed), start a cluster in it
#   scripts/pg-cluster.sh stop DIR             stop it (DIR is left for the caller to remove)
#   scripts/pg-cluster.sh restart DIR          restart it as an administrator would (fast: every
#                                              session is ended), waiting until it takes connections
#   scripts/pg-cluster.sh fixture-start BUILD  start one in a new temporary directory and write
#                                              BUILD/pg-cluster.conninfo (the test fixture)
#   scripts/pg-cluster.sh fixture-stop BUILD   stop that one and remove its directory
#
# The cluster listens on a Unix socket in DIR and on LISTEN (default
# 127.0.0.1; a comma-separated list, or '*') at a free TCP port. Clients
# connect without a password (trust authentication: the cluster is a test
# bed, never a site's server). start writes DIR/conninfo, the connection
# string over the socket, and DIR/tcp-conninfo, the same over TCP, and
# prints the first. Run as root, the server runs as the `postgres` user the
# Debian package makes (or `nobody`), since PostgreSQL refuses root.
#
# With PG_CLUSTER_TLS=1, start makes a server that asks for passwords and
# offers TLS, for tests of refusals: a throwaway certificate authority
# (DIR/ca.crt) signs the server's certificate for localhost; over TCP the
# role recmgr is trusted, every other role gives its password
# (scram-sha-256), and the role tlsonly is refused without TLS.
set -euo pipefail

die() { echo "pg-cluster: $*" >&2; exit 1; }

bindir() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$d/initdb" ] && { echo "$d"; return; }
  done
  command -v initdb >/dev/null && { dirname "$(command -v initdb)"; return; }
  die "initdb not found: install the Debian package postgresql"
}

# A port nobody listens on, below the kernel's range for clients' own ports
# (a client socket bound to a port would make the server's bind fail).
free_port() {
  local port low
  low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  [ "$low" -gt 11000 ] 2>/dev/null || low=32768
  for _ in $(seq 1 200); do
    port=$((10000 + RANDOM % (low - 10000)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  die "no free port"
}

# Runs a command as the cluster's owner.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    local user
    user=$(cat "$dir/owner")
    if command -v runuser >/dev/null; then
      runuser -u "$user" -- "$@"
    else
      su -s /bin/sh "$user" -c "$(printf '%q ' "$@")"
    fi
  else
    "$@"
  fi
}

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || die "usage: $0 start|stop|restart DIR [LISTEN] | fixture-start|fixture-stop BUILD"

case "$cmd" in
  start)
    listen=${3:-127.0.0.1}
    bin=$(bindir)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ "$(id -u)" -eq 0 ]; then
      owner=nobody
      getent passwd postgres >/dev/null && owner=postgres
      echo "$owner" >"$dir/owner"
      chown "$owner" "$dir"
      chmod 0755 "$dir"
      # The server must be able to reach its directory.
      p=$(dirname "$dir")
      while [ "$p" != / ]; do
        chmod o+x "$p" 2>/dev/null || true
        p=$(dirname "$p")
      done
    else
      id -un >"$dir/owner"
    fi
    port=$(free_port)
    as_owner "$bin/initdb" -D "$dir/data" -U recmgr --auth=trust -E UTF8 --locale=C.UTF-8 \
      --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; die "initdb failed"; }
    cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = '$listen'
port = $port
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
shared_buffers = 64MB
log_min_messages = warning
EOF
    if [ "$listen" != 127.0.0.1 ]; then
      echo "host all all 0.0.0.0/0 trust" >>"$dir/data/pg_hba.conf"
    fi
    if [ "${PG_CLUSTER_TLS:-0}" = 1 ]; then
      (
        cd "$dir/data"
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=recmgr-test-ca \
          -keyout ca.key -out ca.crt
        openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr
        printf 'subjectAltName=DNS:localhost\n' >san.cnf
        openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
          -extfile san.cnf -out server.crt
        chmod 0600 server.key
      ) >"$dir/openssl.log" 2>&1 || { cat "$dir/openssl.log" >&2; die "openssl failed"; }
      cp "$dir/data/ca.crt" "$dir/ca.crt"
      if [ "$(id -u)" -eq 0 ]; then chown "$(cat "$dir/owner")" "$dir/data"/server.* "$dir/data"/ca.*; fi
      printf 'ssl = on\npassword_encryption = scram-sha-256\n' >>"$dir/data/postgresql.conf"
      cat >"$dir/data/pg_hba.conf" <<EOF
local all all trust
hostnossl all tlsonly 127.0.0.1/32 reject
host all recmgr 127.0.0.1/32 trust
host all all 127.0.0.1/32 scram-sha-256
EOF
    fi
    # Another cluster starting at the same moment may take the port first:
    # then another port.
    for attempt in 1 2 3 4 5; do
      as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null && break
      if [ "$attempt" -lt 5 ] && grep -q "could not bind\|could not create any TCP" "$dir/server.log"; then
        port=$(free_port)
        echo "port = $port" >>"$dir/data/postgresql.conf"
        continue
      fi
      cat "$dir/server.log" >&2
      die "the server did not start"
    done
    as_owner "$bin/createdb" -h "$dir" -p "$port" -U recmgr recmgr
    echo "$port" >"$dir/port"
    echo "host=$dir port=$port user=recmgr dbname=recmgr" >"$dir/conninfo"
    echo "host=127.0.0.1 port=$port user=recmgr dbname=recmgr" >"$dir/tcp-conninfo"
    cat "$dir/conninfo"
    ;;
  stop)
    [ -d "$dir/data" ] || exit 0
    dir=$(cd "$dir" && pwd)
    bin=$(bindir)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
    ;;
  restart)
    [ -d "$dir/data" ] || die "no cluster in $dir"
    dir=$(cd "$dir" && pwd)
    bin=$(bindir)
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w -t 60 restart >/dev/null
    ;;
  fixture-start)
    "$0" fixture-stop "$dir"
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/recmgr-pg.XXXXXX")
    echo "$tmp" >"$dir/pg-cluster.dir"
    "$0" start "$tmp" >/dev/null
    cp "$tmp/conninfo" "$dir/pg-cluster.conninfo"
    cp "$tmp/tcp-conninfo" "$dir/pg-cluster.tcp-conninfo"
    ;;
  fixture-stop)
    if [ -f "$dir/pg-cluster.dir" ]; then
      tmp=$(cat "$dir/pg-cluster.dir")
      case "$tmp" in
        */recmgr-pg.*) "$0" stop "$tmp"; rm -rf "$tmp" ;;
      esac
      rm -f "$dir/pg-cluster.dir" "$dir/pg-cluster.conninfo" "$dir/pg-cluster.tcp-conninfo"
    fi
    ;;
  *)
    die "usage: $0 start|stop|restart DIR [LISTEN]"
    ;;
esac
