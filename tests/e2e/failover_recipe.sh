#!/usr/bin/env bash
# Runs the failover recipe of recmgr/docs/server.md ("Two database hosts and
# automatic failover") as it is written, on machines made of network
# namespaces (root only), and checks what the page promises:
#
#   PREFIX-sw   the office's switch (a bridge)
#   PREFIX-mon  mon.office.lan, at NET.1
#   PREFIX-db1  db1.office.lan, at NET.11
#   PREFIX-db2  db2.office.lan, at NET.12
#   PREFIX-cl   a client machine, at NET.2
#
# The names resolve through /etc/netns/PREFIX-HOST/hosts, which `ip netns exec`
# puts in the place of /etc/hosts. The hosts share one file system, and the
# recipe uses the same paths on each, so every command of a host runs in a
# mount namespace of its own where its directory under the work directory
# stands for /var/lib/postgresql (the postgres user's home: its .pgpass,
# pg_autoctl's files, the TLS files, the data directories), /run/postgresql,
# /tmp and /etc/systemd/system; the services started there keep it.
#
# Each example block failover-... of the page is taken out of it
# (tests/packaging/doc_example.sh) and run with bash -e on its host, as
# `postgres` in its home directory or as root as the page says, with these
# substitutions only (printed at the start): the page's password placeholders
# by passwords made for the run, and the office's network 192.168.1.0/24 by
# the test's. `systemctl` is tests/e2e/recipe_systemctl.sh, which runs the
# unit that `pg_autoctl show systemd` wrote. Carrying the certificates from
# mon to the other hosts (scp on the page) is a copy here. The client is root
# with HOME in the work directory, its files made by the page's client block.
#
# Then: a data file is created, written and read back over verify-full; the
# primary db1 is crashed (its link down, everything on it killed) while a
# writer commits, and the writer's first commit after the loss is timed; db1
# comes back with the page's command and must rejoin by rewind (its log shows
# pg_rewind, no base backup), timed; then db2 is crashed the same way and the
# client must reach db1 with verify-full (db1 still serves its own
# certificate); db2 rejoins. Last, db1 (primary) and the client are cut off
# together from the rest: the time until db1 stops taking read-write sessions
# is measured, no write on its side may succeed meanwhile, and after the
# network is healed db1 rejoins by rewind. Every commit the writer had
# acknowledged must be in the file and `rmutil check` must pass.
#
# Usage: failover_recipe.sh [BUILD_DIR]   (rmutil and failover_writer from it)
# Exit 77 when not root (CTest counts it as skipped), 1 when not root in CI.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
doc=$src/recmgr/docs/server.md
take=$src/tests/packaging/doc_example.sh

say() { echo "failover-recipe: $*"; }
die() {
  echo "failover-recipe: FAILED: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  echo "failover-recipe: network namespaces need root" >&2
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
rmutil=$build/rmutil
writer=$build/failover_writer
[ -x "$rmutil" ] && [ -x "$writer" ] || die "$rmutil and $writer are not built"
command -v pg_autoctl >/dev/null || die "pg_autoctl not found: install pg-auto-failover-cli"
getent passwd postgres >/dev/null || die "no postgres user: install postgresql"
for d in /var/lib/postgresql /run/postgresql /etc/systemd/system; do
  [ -d "$d" ] || die "$d is missing"
done

p=fr$(($$ % 100000))
net=10.216.$(($$ % 250 + 1))
work=$(mktemp -d /var/tmp/recmgr-fr.XXXXXX) # not under /tmp: each host has its own /tmp
chmod 0755 "$work"
all_hosts="mon db1 db2 cl"

# Every process of host $1 killed (kill -9), until none is left.
kill_host() {
  local pids i
  for i in $(seq 1 100); do
    pids=$(ip netns pids "$p-$1" 2>/dev/null || true)
    [ -z "$pids" ] && return 0
    kill -9 $pids 2>/dev/null || true
    sleep 0.05
  done
}

cleanup() {
  local rc=$? h
  set +e
  if [ $rc -ne 0 ] && [ $rc -ne 77 ]; then
    for h in mon db1 db2; do
      [ -f "$work/$h/state/pgautofailover.log" ] || continue
      echo "--- $h: the last lines of its service's log" >&2
      tail -40 "$work/$h/state/pgautofailover.log" >&2
    done
  fi
  [ -n "${writer_pid:-}" ] && kill "$writer_pid" 2>/dev/null
  for h in $all_hosts sw; do kill_host "$h"; done
  for h in $all_hosts sw; do
    ip netns del "$p-$h" 2>/dev/null
    rm -rf "/etc/netns/$p-$h"
  done
  rm -rf "$work"
  exit $rc
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ms() { awk '{ printf "%d\n", $1 * 1000 }' /proc/uptime; } # the monotonic clock, as the writer's
seconds() { awk -v ms="$1" 'BEGIN { printf "%.1f s", ms / 1000 }'; }
# The page's figures are for hosts that do nothing else; here the four hosts
# share a machine that runs other tests beside them, and a rewind's copy and
# sync and a server's start wait for its disk: each bound is the page's
# figure times this (a hang still fails, a slow disk does not).
busy=2

# --- The machines
ip netns add "$p-sw"
ip -n "$p-sw" link set lo up
for b in br0 br1; do # br1: the other side of a split
  ip -n "$p-sw" link add "$b" type bridge
  ip -n "$p-sw" link set "$b" up
done
for hn in mon:1 db1:11 db2:12 cl:2; do
  h=${hn%:*}
  ip netns add "$p-$h"
  ip -n "$p-$h" link set lo up
  ip link add "$p$h" type veth peer name eth0 netns "$p-$h"
  ip link set "$p$h" netns "$p-sw"
  ip -n "$p-sw" link set "$p$h" master br0 up
  ip -n "$p-$h" addr add "$net.${hn#*:}/24" dev eth0
  ip -n "$p-$h" link set eth0 up
  mkdir -p "/etc/netns/$p-$h"
  printf '127.0.0.1 localhost\n%s.1 mon.office.lan mon\n%s.11 db1.office.lan db1\n%s.12 db2.office.lan db2\n%s.2 cl.office.lan cl\n' \
    "$net" "$net" "$net" "$net" >"/etc/netns/$p-$h/hosts"
  d=$work/$h
  mkdir -p "$d/home" "$d/run" "$d/tmp" "$d/units" "$d/state"
  chown postgres:postgres "$d/home" "$d/run"
  chmod 0755 "$d/home"
  chmod 2775 "$d/run"
  chmod 1777 "$d/tmp"
done
mkdir "$work/blocks" "$work/bin"
# A copy, not a link: on a host /tmp is its own, and the source tree may
# lie under the machine's /tmp.
install -m 0755 "$src/tests/e2e/recipe_systemctl.sh" "$work/bin/systemctl"

# Runs a command on host $1 as user $2 (postgres: in its home directory) in
# the host's own file system.
on() {
  local h=$1 user=$2
  shift 2
  ip netns exec "$p-$h" unshare --mount --propagation private sh -c '
    d=$1 user=$2
    shift 2
    mount --bind "$d/home" /var/lib/postgresql
    mount --bind "$d/run" /run/postgresql
    mount --bind "$d/tmp" /tmp
    mount --bind "$d/units" /etc/systemd/system
    if [ "$user" = root ]; then
      cd /root && exec "$@"
    fi
    exec runuser -u "$user" -- sh -c "cd && exec \"\$@\"" sh "$@"' sh "$work/$h" "$user" "$@"
}

# The page's passwords for this run, and the test's network for the office's.
pw_node=node-$(openssl rand -hex 8)
pw_repl=repl-$(openssl rand -hex 8)
pw_finques=finques-$(openssl rand -hex 8)
say "substitutions in the page's examples:"
say "  AUTOCTL_NODE_PASSWORD -> $pw_node"
say "  REPLICATOR_PASSWORD   -> $pw_repl"
say "  FINQUES_PASSWORD      -> $pw_finques"
say "  192.168.1.0/24        -> $net.0/24"

# The example NAME of the page, substituted, in a file; prints its path.
block() {
  local f=$work/blocks/$1
  sh "$take" "$doc" "$1" >"$f.raw" || die "server.md has no example $1"
  sed -e "s|AUTOCTL_NODE_PASSWORD|$pw_node|g" -e "s|REPLICATOR_PASSWORD|$pw_repl|g" \
    -e "s|FINQUES_PASSWORD|$pw_finques|g" -e "s|192\.168\.1\.0/24|$net.0/24|g" "$f.raw" >"$f"
  chmod 0644 "$f"
  echo "$1" >>"$work/ran"
  echo "$f"
}

# The system's PATH for the blocks: this machine's own may find other programs
# of the same names first (pg_autoctl takes the first pg_ctl on it).
block_path=/usr/sbin:/usr/bin:/sbin:/bin
# Runs the example $3 on host $1 as user $2; its output in blocks/NAME.log.
run() {
  local h=$1 user=$2 name=$3 f
  f=$(block "$name")
  say "$h, as $user: example $name"
  if ! on "$h" "$user" env PATH="$work/bin:$block_path" SYSTEMCTL_STATE="$work/$h/state" bash -e "$f" \
    >"$f.log" 2>&1; then
    cat "$f.log" >&2
    die "example $name failed on $h"
  fi
}

# The client: root with its own home directory, in $work/cl.
client() { (cd "$work/cl" && ip netns exec "$p-cl" env HOME="$work/cl/home" "$@"); }

# The monitor's view: "name reported-state assigned-state" lines.
states() {
  on mon postgres psql -d pg_auto_failover -AtF ' ' \
    -c 'select nodename, reportedstate, goalstate from pgautofailover.node order by nodeid' 2>/dev/null
}
# Waits up to $3 seconds for $1 primary and $2 secondary; prints the time taken in ms.
wait_states() {
  local primary=$1 secondary=$2 deadline=$(($(ms) + $3 * 1000)) start s
  start=$(ms)
  while :; do
    s=$(states || true)
    if grep -qx "$primary primary primary" <<<"$s" && grep -qx "$secondary secondary secondary" <<<"$s"; then
      echo $(($(ms) - start))
      return 0
    fi
    [ "$(ms)" -lt "$deadline" ] || {
      echo "$s" >&2
      die "$primary primary and $secondary secondary not reached in $3 s"
    }
    sleep 0.2
  done
}

# --- The recipe's steps
run mon postgres failover-ca
# The administrator carries db1's and db2's directories to them (scp).
for h in db1 db2; do
  cp -rp "$work/mon/home/office-ca/$h.office.lan" "$work/$h/home/tls"
  say "carried mon:~postgres/office-ca/$h.office.lan to $h:/var/lib/postgresql/tls"
done
run mon postgres failover-monitor
# Waits, as the administrator does, until the service on host $1 has its
# server up.
wait_server() {
  local i
  for i in $(seq 1 300); do
    on "$1" postgres psql -d "$2" -Atc 'select 1' >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  die "the service on $1 did not start its server"
}
run mon root failover-monitor-service
wait_server mon pg_auto_failover
run mon postgres failover-monitor-settings
run db1 postgres failover-db1
run db1 root failover-db1-service
for i in $(seq 1 300); do
  grep -qx "db1 single single" <<<"$(states || true)" && break
  [ "$i" = 300 ] && die "db1 did not become a single primary"
  sleep 0.2
done
wait_server db1 finques
run db1 postgres failover-db1-settings
run db2 postgres failover-db2
run db2 root failover-db2-service
wait_states db1 db2 120 >/dev/null
run db1 postgres failover-check
out=$(cat "$work/blocks/failover-check.log")
grep -Eq '^ *db1 .*\| *primary \| *primary$' <<<"$out" || die "show state has not db1 primary: $out"
grep -Eq '^ *db2 .*\| *secondary \| *secondary$' <<<"$out" || die "show state has not db2 secondary: $out"
grep -qx 'ANY 1 (pgautofailover_standby_2)' <<<"$out" || die "db1's synchronous standby is not db2: $out"

# Each host serves its own certificate, signed by the office's authority.
for h in mon db1 db2; do
  out=$(ip netns exec "$p-cl" openssl s_client -starttls postgres -connect "$h.office.lan:5432" \
    -verify_hostname "$h.office.lan" -CAfile "$work/mon/home/office-ca/root.crt" </dev/null 2>&1 || true)
  grep -q "Verify return code: 0 (ok)" <<<"$out" || die "$h's certificate does not verify as $h.office.lan: $out"
done

# --- The client
mkdir -p "$work/cl/home" "$work/cl/DADES"
cp "$work/mon/home/office-ca/root.crt" "$work/cl/root.crt"
say "carried mon:~postgres/office-ca/root.crt to the client"
f=$(block failover-client)
say "client, as root (HOME=$work/cl/home): example failover-client"
client bash -e "$f" >"$f.log" 2>&1 || {
  cat "$f.log" >&2
  die "example failover-client failed"
}
cp "$(block failover-client-setting)" "$work/cl/DADES/recmgr.conf"
say "client: DADES/recmgr.conf is example failover-client-setting"
grep -q 'sslmode=verify-full' "$work/cl/DADES/recmgr.conf" || die "the client's setting lacks verify-full"

printf 'record 16\nkey\nsegment 1 8 binary\n' >"$work/cl/spec.txt"
"$rmutil" spec "$work/cl/spec.txt" "$work/cl/spec.xdf" >/dev/null
client "$rmutil" create DADES/CheckH.dat spec.xdf || die "rmutil create on the server failed"
client "$rmutil" create DADES/LogH.dat spec.xdf || die "rmutil create on the server failed"
for n in 1 2 3; do printf '16,first-%02d........\r\n' "$n"; done >"$work/cl/three.unl"
client "$rmutil" load DADES/CheckH.dat three.unl || die "rmutil load on the server failed"
cmp <(client "$rmutil" save DADES/CheckH.dat) "$work/cl/three.unl" || die "the records read back differ"
stat_server() { client "$rmutil" stat DADES/CheckH.dat | sed -n 's/^Server: //p'; }
[ "$(stat_server)" = "db1.office.lan ($net.11) port 5432, primary" ] ||
  die "rmutil stat names $(stat_server), not db1 as primary"

# The writer commits numbered records from $1 on; returns once it has some.
start_writer() {
  (cd "$work/cl" && exec ip netns exec "$p-cl" env HOME="$work/cl/home" "$writer" DADES/LogH.dat \
    --from "$1" --seconds 120) >"$work/writer-$1.log" 2>&1 &
  writer_pid=$!
  writer_log=$work/writer-$1.log
  for i in $(seq 1 300); do
    [ "$(grep -c '^ack ' "$writer_log" || true)" -ge 20 ] && return 0
    sleep 0.1
  done
  cat "$writer_log" >&2
  die "the writer did not commit"
}
stop_writer() {
  kill "$writer_pid" 2>/dev/null || true
  wait "$writer_pid" 2>/dev/null || true
  writer_pid=
  grep '^ack ' "$writer_log" | awk '{ print $2 }' >>"$work/acked"
}
# Crashes host $1 while the writer commits: its link down, everything on it
# killed. Sets took: the ms from the loss to the writer's first commit after
# it, both on the writer's clock (the loss is its last commit logged once the
# link is down; one logged within 200 ms after that was on its way already).
failover() {
  local h=$1 t0 first i
  ip -n "$p-$h" link set eth0 down
  t0=$(awk '$1 == "ack" && NF == 3 { t = $3 } END { print t }' "$writer_log")
  kill_host "$h"
  for i in $(seq 1 600); do
    first=$(awk -v t0="$t0" '$1 == "ack" && NF == 3 && $3 > t0 + 200 { print $3; exit }' "$writer_log")
    [ -n "$first" ] && break
    sleep 0.1
  done
  [ -n "$first" ] || die "no commit within 60 s of losing $h"
  took=$((first - t0))
}
# Brings host $1 back with the page's command; it must rejoin as the standby
# of $2 by rewind. Sets took: the ms until the monitor has it as secondary.
rejoin() {
  local h=$1 primary=$2 lines new t0
  lines=$(wc -l <"$work/$h/state/pgautofailover.log")
  ip -n "$p-$h" link set eth0 up
  t0=$(ms)
  run "$h" root failover-rejoin
  wait_states "$primary" "$h" 180 >/dev/null
  took=$(($(ms) - t0))
  new=$(tail -n +$((lines + 1)) "$work/$h/state/pgautofailover.log")
  grep -q 'Rewinding PostgreSQL to follow new primary' <<<"$new" || die "$h did not rewind: $new"
  grep -Eq ' (Done!|no rewind required)$' <<<"$new" || die "$h did not finish pg_rewind: $new"
  ! grep -Eq 'bin/pg_basebackup|pg_basebackup: ' <<<"$new" || die "$h was copied afresh (pg_basebackup), not rewound: $new"
}

# --- Failover to db2, db1 back, failover to db1, db2 back
# One round: the writer from number FROM, LOST's loss, the client on NEXT
# (at NET.N) with verify-full, LOST back by rewind; loss and rejoin times in
# $loss and $rejoin.
round() {
  local lost=$1 next=$2 n=$3 from=$4
  start_writer "$from"
  failover "$lost"
  loss=$took
  say "$lost lost: the writer's first commit on $next after $(seconds "$loss")"
  [ "$loss" -lt $((20000 * busy)) ] || die "the pause exceeds the page's 20 s (x$busy on a busy machine)"
  stop_writer
  [ "$(stat_server)" = "$next.office.lan ($net.$n) port 5432, primary" ] ||
    die "after $lost's loss rmutil stat names $(stat_server), not $next as primary (verify-full)"
  rejoin "$lost" "$next"
  rejoin=$took
  say "$lost back by rewind, secondary after $(seconds "$rejoin")"
  [ "$rejoin" -lt $((15000 * busy)) ] || die "the rejoin exceeds the page's 15 s (x$busy on a busy machine)"
}
: >"$work/acked"
round db1 db2 12 1
loss1=$loss rejoin1=$rejoin
round db2 db1 11 1000001
loss2=$loss rejoin2=$rejoin

# --- db1 (the primary) and the client cut off together from mon and db2
lines=$(wc -l <"$work/db1/state/pgautofailover.log")
t0=$(ms)
for h in db1 cl; do ip -n "$p-sw" link set "$p$h" master br1; done
# A write on the cut-off side must never be acknowledged.
(printf '16,%-16s\r\n' split-write | client "$rmutil" load DADES/CheckH.dat - >"$work/split-write.log" 2>&1
  echo $? >"$work/split-write.rc") &
split_writer=$!
# Until three probes in a row find no read-write server on db1.
refused=0
while [ $refused -lt 3 ]; do
  if client env PGCONNECT_TIMEOUT=2 psql -qAt -c 'select 1' \
    "host=db1.office.lan dbname=finques user=finques sslmode=verify-full target_session_attrs=read-write" \
    >/dev/null 2>&1; then
    refused=0
  else
    [ $refused -eq 0 ] && stopped=$(($(ms) - t0))
    refused=$((refused + 1))
  fi
  if [ $(($(ms) - t0)) -ge 90000 ]; then
    echo "--- db1's processes" >&2
    ps -o pid,stat,wchan:30,args -p "$(ip netns pids "$p-db1" | tr '\n' ',' | sed 's/,$//')" >&2 || true
    for pid in $(ip netns pids "$p-db1"); do
      case $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) in
      *"node active"* | *node-active*)
        echo "--- db1's service, process $pid: system call $(cat "/proc/$pid/syscall" 2>/dev/null)" >&2
        cat "/proc/$pid/stack" >&2 2>/dev/null || true
        ls -l "/proc/$pid/fd" >&2 2>/dev/null || true
        if command -v gdb >/dev/null; then
          timeout 30 gdb -p "$pid" -batch -ex 'thread apply all bt' >&2 2>/dev/null || true
        fi
        ;;
      esac
    done
    echo "--- db1's sockets" >&2
    ip netns exec "$p-db1" ss -tanpoie >&2 || true
    echo "--- db1's service since the cut" >&2
    tail -n +$((lines + 1)) "$work/db1/state/pgautofailover.log" >&2
    echo "--- db1's sessions" >&2
    on db1 postgres psql -d finques -c 'select pid, backend_type, state, wait_event, query from pg_stat_activity' >&2 || true
    die "db1 cut off still takes read-write sessions after 90 s"
  fi
  sleep 0.5
done
say "db1 cut off with the client: no longer read-write after $(seconds "$stopped")"
[ "$stopped" -lt $((25000 * busy)) ] || die "the cut-off primary stopped later than the page's 25 s (x$busy on a busy machine)"
wait "$split_writer" || true
[ "$(cat "$work/split-write.rc")" != 0 ] || die "a write on the cut-off side was acknowledged"
grep -q 'status 95' "$work/split-write.log" || die "the write on the cut-off side: $(cat "$work/split-write.log")"
new=$(tail -n +$((lines + 1)) "$work/db1/state/pgautofailover.log")
grep -q 'we shut down PostgreSQL to prevent split brain' <<<"$new" || die "db1's service did not stop it: $new"
# The other side has promoted db2.
for i in $(seq 1 300); do
  grep -qx "db2 wait_primary wait_primary" <<<"$(states || true)" && break
  [ "$i" = 300 ] && die "db2 was not promoted during the split: $(states)"
  sleep 0.2
done
lines=$(wc -l <"$work/db1/state/pgautofailover.log")
t0=$(ms)
for h in db1 cl; do ip -n "$p-sw" link set "$p$h" master br0; done
wait_states db2 db1 180 >/dev/null
healed=$(($(ms) - t0))
new=$(tail -n +$((lines + 1)) "$work/db1/state/pgautofailover.log")
grep -Eq ' (Done!|no rewind required)$' <<<"$new" || die "db1 did not rewind after the split: $new"
! grep -Eq 'bin/pg_basebackup|pg_basebackup: ' <<<"$new" || die "db1 was copied afresh after the split: $new"
say "the network healed: db1 back by rewind, secondary after $(seconds "$healed")"
[ "$healed" -lt $((30000 * busy)) ] || die "the rejoin after the heal exceeds the page's 30 s (x$busy on a busy machine)"

# --- Nothing acknowledged is lost; the files are sound
client "$rmutil" save DADES/LogH.dat >"$work/log.unl" || die "rmutil save failed"
od -An -v -tx1 -w21 "$work/log.unl" | while read -r _ _ _ b1 b2 b3 b4 b5 b6 b7 b8 _; do
  echo $((16#$b1$b2$b3$b4$b5$b6$b7$b8))
done | sort >"$work/saved"
sort -u "$work/acked" >"$work/acked.sorted"
lost=$(comm -23 "$work/acked.sorted" "$work/saved" | wc -l)
[ "$lost" -eq 0 ] || die "$lost acknowledged commits are not in the file"
[ -s "$work/acked.sorted" ] || die "the writer acknowledged nothing"
say "$(wc -l <"$work/acked.sorted") commits acknowledged, all of them in the file"
for f in CheckH LogH; do
  client "$rmutil" check "DADES/$f.dat" >/dev/null || die "rmutil check $f.dat failed"
done
cmp <(client "$rmutil" save DADES/CheckH.dat) "$work/cl/three.unl" || die "CheckH.dat changed"

# Every failover example of the page has run.
for name in $(sh "$take" --list "$doc" | grep '^failover-'); do
  grep -qxF "$name" "$work/ran" || die "example $name of server.md was not run"
done

say "figures: loss to first commit $(seconds "$loss1") (db1 lost), $(seconds "$loss2") (db2 lost);" \
  "rejoin by rewind $(seconds "$rejoin1"), $(seconds "$rejoin2");" \
  "cut-off primary stopped after $(seconds "$stopped"); rejoined after the heal in $(seconds "$healed")"
say ok
