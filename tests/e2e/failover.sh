#!/usr/bin/env bash
# An office's network with two database hosts under a failover manager
# (pg_auto_failover), made of network namespaces (root only):
#
#   PREFIX-s   the switch (a bridge) and the manager's monitor, at NET.1
#   PREFIX-d1  database host d1, at NET.11
#   PREFIX-d2  database host d2, at NET.12
#   PREFIX-a   client host a, at NET.2
#   PREFIX-b   client host b, at NET.3
#
#   failover.sh up PREFIX NET DIR      the hosts; the monitor; d1 as the primary, alone,
#                                      with the role and database recmgr (trusted from
#                                      the hosts' network)
#   failover.sh join PREFIX NET DIR    d2 joins as d1's synchronous standby
#   failover.sh node PREFIX NET DIR H  starts database host H's keeper (d1 or d2): a new
#                                      node joins the formation, a known one comes back
#                                      (as the standby, when the other is primary)
#   failover.sh wait PREFIX NET DIR PRIMARY SECONDARY [SECONDS]
#                                      waits until the monitor has PRIMARY as primary
#                                      and SECONDARY as its synchronous standby
#   failover.sh sql PREFIX DIR H SQL...  runs each SQL on host H's server, as its superuser
#   failover.sh crash PREFIX DIR H     host H is cut off and everything of its database
#                                      killed (kill -9): a machine that lost its power
#   failover.sh link PREFIX H up|down  host H's network link
#   failover.sh split PREFIX H...      the hosts named (of a, b, d1, d2) are cut off from the
#                                      others and the monitor, and reach one another only
#   failover.sh heal PREFIX            the split ends: every host on one network again
#   failover.sh state PREFIX NET DIR   the monitor's view of the nodes
#   failover.sh down PREFIX DIR        stops everything, removes the hosts
#
# The database servers run as the `postgres` user the Debian package makes
# (PostgreSQL refuses root), each with its own XDG directories under DIR so
# that nothing is left behind in that user's home. Every node listens on port
# 5432 of its own host; the manager's timeouts are cut down so that a test
# sees a failover within seconds, and a primary cut off from the others stops
# within seconds, with the settings of recmgr/docs/server.md's recipe.
set -euo pipefail

die() { echo "failover: $*" >&2; exit 1; }

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r | head -1)
[ -x "$bin/pg_ctl" ] || die "PostgreSQL not found: install the Debian package postgresql"
command -v pg_autoctl >/dev/null || die "pg_autoctl not found: install pg-auto-failover-cli"
owner=postgres
getent passwd "$owner" >/dev/null || die "no postgres user"

# Runs a command as the database owner on host $1.
on() {
  local ns=$1 home=$2
  shift 2
  ip netns exec "$ns" runuser -u "$owner" -- env XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" PGHOST="$home/run" PATH="$bin:$PATH" "$@"
}

# The keepers' connections to the monitor give up on a cut link within
# seconds (the recipe's setting): a request sent into it, or an answer that
# never comes, would otherwise hold a keeper for TCP's own timeout (minutes),
# and a cut-off primary would go on taking writes meanwhile.
monitor_uri() {
  echo "postgres://autoctl_node@$1.1:5432/pg_auto_failover?sslmode=disable&keepalives_idle=1&keepalives_interval=1&keepalives_count=2&tcp_user_timeout=3000"
}

hosts() {
  local p=$1 net=$2 n h
  ip netns add "$p-s"
  ip -n "$p-s" link set lo up
  ip -n "$p-s" link add br0 type bridge
  ip -n "$p-s" addr add "$net.1/24" dev br0
  ip -n "$p-s" link set br0 up
  for h in a:2 b:3 d1:11 d2:12; do
    n=${h#*:}
    h=${h%:*}
    ip netns add "$p-$h"
    ip -n "$p-$h" link set lo up
    ip link add "$p$h" type veth peer name eth0 netns "$p-$h"
    ip link set "$p$h" netns "$p-s"
    ip -n "$p-s" link set "$p$h" master br0 up
    ip -n "$p-$h" addr add "$net.$n/24" dev eth0
    ip -n "$p-$h" link set eth0 up
  done
}

prepare() {
  local d=$1
  mkdir -p "$d/config" "$d/data" "$d/run"
  chmod 0700 "$d/run"
  # The host's own settings, read by its server's postgresql.conf (which a
  # standby copies from the primary): its socket directory.
  # A new standby's copy waits for the primary's checkpoint: not spread
  # over minutes in a test.
  printf "unix_socket_directories = '%s'\ncheckpoint_completion_target = 0\n" "$d/run" >"$d/local.conf"
  chown -R "$owner" "$d"
  local p
  p=$(dirname "$d")
  while [ "$p" != / ]; do
    chmod o+x "$p" 2>/dev/null || true
    p=$(dirname "$p")
  done
}

# A new cluster in DIR/H/pgdata that reads DIR/H/local.conf.
initdb_on() {
  local ns=$1 d=$2
  on "$ns" "$d" "$bin/initdb" -D "$d/pgdata" --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync \
    >"$d/initdb.log" 2>&1 || { cat "$d/initdb.log" >&2; die "initdb failed"; }
  echo "include_if_exists '../local.conf'" >>"$d/pgdata/postgresql.conf"
}

# A keeper (or the monitor) in the background on its host, its output in
# DIR/H/log.
service() {
  local ns=$1 home=$2
  shift 2
  on "$ns" "$home" setsid "$@" >>"$home/log" 2>&1 </dev/null &
}

monitor() {
  local p=$1 net=$2 dir=$3 m=$3/monitor
  prepare "$m"
  initdb_on "$p-s" "$m"
  service "$p-s" "$m" pg_autoctl create monitor --pgdata "$m/pgdata" --pgport 5432 --hostname "$net.1" \
    --auth trust --no-ssl --run
  local i
  for i in $(seq 1 600); do
    on "$p-s" "$m" psql -h "$m/run" -p 5432 -d pg_auto_failover -Atc 'select 1' >/dev/null 2>&1 && break
    [ "$i" = 600 ] && { cat "$m/log" >&2; die "the monitor did not start"; }
    sleep 0.1
  done
  # Failover in seconds: a primary that misses its health checks for about
  # two seconds and has not reported for three is failed over, and its
  # standby takes writes three seconds later.
  on "$p-s" "$m" psql -h "$m/run" -p 5432 -d pg_auto_failover -qAt >/dev/null <<'EOF'
ALTER SYSTEM SET pgautofailover.health_check_period = 1000;
ALTER SYSTEM SET pgautofailover.health_check_timeout = 1000;
ALTER SYSTEM SET pgautofailover.health_check_max_retries = 1;
ALTER SYSTEM SET pgautofailover.health_check_retry_delay = 500;
ALTER SYSTEM SET pgautofailover.node_considered_unhealthy_timeout = 3000;
ALTER SYSTEM SET pgautofailover.primary_demote_timeout = 3000;
SELECT pg_reload_conf();
EOF
}

node() {
  local p=$1 net=$2 dir=$3 h=$4 d=$3/$4 ip
  case "$h" in d1) ip=$net.11 ;; d2) ip=$net.12 ;; *) die "no database host $h" ;; esac
  if [ -f "$d/pgdata/PG_VERSION" ]; then
    service "$p-$h" "$d" pg_autoctl run --pgdata "$d/pgdata"
    return
  fi
  prepare "$d"
  [ "$h" = d1 ] && initdb_on "$p-$h" "$d"
  on "$p-$h" "$d" pg_autoctl create postgres --pgdata "$d/pgdata" --pgport 5432 --pgctl "$bin/pg_ctl" \
    --hostname "$ip" --listen "$ip" --name "$h" --monitor "$(monitor_uri "$net")" --auth trust --no-ssl \
    --pg-hba-lan --dbname recmgr >>"$d/log" 2>&1 || { cat "$d/log" >&2; die "$h was not made"; }
  # A primary that hears neither the monitor nor a standby for 5 s stops its
  # server (the recipe's setting; the default is 20 s).
  on "$p-$h" "$d" pg_autoctl config set --pgdata "$d/pgdata" timeout.network_partition_timeout 5 >/dev/null
  service "$p-$h" "$d" pg_autoctl run --pgdata "$d/pgdata"
}

# The monitor's state of each node: "name reported-state goal-state" lines.
states() {
  local p=$1 net=$2 dir=$3 m=$3/monitor
  on "$p-s" "$m" psql -h "$m/run" -p 5432 -d pg_auto_failover -AtF ' ' \
    -c 'select nodename, reportedstate, goalstate from pgautofailover.node order by nodeid' 2>/dev/null
}

wait_for() {
  local p=$1 net=$2 dir=$3 primary=$4 secondary=$5 seconds=${6:-120} s i
  for i in $(seq 1 $((seconds * 5))); do
    s=$(states "$p" "$net" "$dir" || true)
    if grep -qx "$primary primary primary" <<<"$s" && grep -qx "$secondary secondary secondary" <<<"$s"; then
      return 0
    fi
    sleep 0.2
  done
  echo "$s" >&2
  die "$primary primary and $secondary secondary not reached in $seconds s"
}

# Every process on host H (its keeper, its server): a machine that lost its
# power.
kill_host() {
  local p=$1 h=$2 pid pids i
  # Until none is left: a keeper may start a server between two kills.
  for i in $(seq 1 50); do
    pids=$(ip netns pids "$p-$h" 2>/dev/null || true)
    [ -z "$pids" ] && return 0
    for pid in $pids; do kill -9 "$pid" 2>/dev/null || true; done
    sleep 0.05
  done
}

cmd=${1:-}
case "$cmd" in
  up)
    p=$2 net=$3 dir=$4
    hosts "$p" "$net"
    monitor "$p" "$net" "$dir"
    node "$p" "$net" "$dir" d1
    # d1 is primary alone before d2 joins.
    for i in $(seq 1 600); do
      grep -qx "d1 single single" <<<"$(states "$p" "$net" "$dir" || true)" && break
      [ "$i" = 600 ] && { cat "$dir/d1/log" >&2; die "d1 did not start"; }
      sleep 0.2
    done
    for i in $(seq 1 600); do
      on "$p-d1" "$dir/d1" psql -h "$dir/d1/run" -p 5432 -d recmgr -Atc 'select 1' >/dev/null 2>&1 && break
      [ "$i" = 600 ] && { cat "$dir/d1/log" >&2; die "d1's server did not start"; }
      sleep 0.1
    done
    echo "host recmgr recmgr $net.0/24 trust" >>"$dir/d1/pgdata/pg_hba.conf"
    # A cut link ends a primary's replication connection 9-10 s later (the
    # recipe's settings, the standby reporting every second; pg_autoctl's
    # timeout is 30 s), so that a primary cut off from its standby and the
    # monitor sees it is alone, but only after its service has looked once
    # (it stops the primary only if it saw the standby after losing the
    # monitor). The standby copies them.
    on "$p-d1" "$dir/d1" psql -h "$dir/d1/run" -p 5432 -d recmgr -qAt -c 'CREATE ROLE recmgr LOGIN' \
      -c 'ALTER DATABASE recmgr OWNER TO recmgr' -c "ALTER SYSTEM SET wal_sender_timeout = '10s'" \
      -c "ALTER SYSTEM SET wal_receiver_status_interval = '1s'" -c 'SELECT pg_reload_conf()' >/dev/null
    ;;
  join)
    node "$2" "$3" "$4" d2
    wait_for "$2" "$3" "$4" d1 d2 120
    ;;
  sql)
    p=$2 dir=$3 h=$4
    shift 4
    args=()
    for c in "$@"; do args+=(-c "$c"); done
    on "$p-$h" "$dir/$h" psql -h "$dir/$h/run" -p 5432 -d recmgr -qAt "${args[@]}"
    ;;
  hosts) hosts "$2" "$3" ;;
  monitor) monitor "$2" "$3" "$4" ;;
  node) node "$2" "$3" "$4" "$5" ;;
  wait) wait_for "$2" "$3" "$4" "$5" "$6" "${7:-120}" ;;
  state) states "$2" "$3" "$4" ;;
  link) ip -n "$2-$3" link set eth0 "$4" ;;
  split)
    # The named hosts' ports move to a switch of their own.
    p=$2
    shift 2
    ip -n "$p-s" link show br1 >/dev/null 2>&1 || {
      ip -n "$p-s" link add br1 type bridge
      ip -n "$p-s" link set br1 up
    }
    for h in "$@"; do ip -n "$p-s" link set "$p$h" master br1; done
    ;;
  heal)
    p=$2
    for h in a b d1 d2; do ip -n "$p-s" link set "$p$h" master br0; done
    ;;
  crash)
    p=$2 dir=$3 h=$4
    ip -n "$p-$h" link set eth0 down
    kill_host "$p" "$h"
    ;;
  down)
    p=$2 dir=$3
    for h in a b d1 d2 s; do kill_host "$p" "$h"; done
    for h in a b d1 d2 s; do ip netns del "$p-$h" 2>/dev/null || true; done
    ;;
  *)
    sed -n '2,33p' "$0" >&2
    exit 2
    ;;
esac
