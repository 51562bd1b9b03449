#!/usr/bin/env bash
# The `systemctl` that tests/e2e/failover_recipe.sh puts on the PATH of the
# recipe's root commands, on hosts that run no systemd: it runs a unit from
# /etc/systemd/system as the unit says (User, WorkingDirectory, Environment,
# ExecStart), in the background, with the service's output in
# $SYSTEMCTL_STATE/UNIT.log and its process id in $SYSTEMCTL_STATE/UNIT.pid.
#
#   systemctl daemon-reload                     nothing to do
#   systemctl enable [--now] UNIT...            starts each with --now
#   systemctl start UNIT...                     starts each unless it runs
#   systemctl stop UNIT...                      SIGTERM, then waits for it to end
#   systemctl restart UNIT...
#
# Restart=always is not followed: a service that ends stays ended, as a
# machine that lost its power does until it is started again.
set -euo pipefail

state=${SYSTEMCTL_STATE:?names the directory for the logs of the services}
units=/etc/systemd/system

die() { echo "systemctl: $*" >&2; exit 1; }

# The value of KEY in the unit file $1 (the last one), quotes taken off.
value() {
  sed -n "s/^$2 *= *//p" "$1" | tail -1
}

running() {
  [ -f "$state/$1.pid" ] && kill -0 "$(cat "$state/$1.pid")" 2>/dev/null
}

start() {
  local u=${1%.service} f user dir exec e envs=()
  f=$units/$u.service
  [ -f "$f" ] || die "unit $u.service not found"
  running "$u" && return 0
  user=$(value "$f" User)
  dir=$(value "$f" WorkingDirectory)
  exec=$(value "$f" ExecStart)
  [ -n "$exec" ] || die "$u.service has no ExecStart"
  while IFS= read -r e; do
    e=${e#\'}
    e=${e%\'}
    envs+=("$e")
  done < <(sed -n 's/^Environment *= *//p' "$f")
  # A clean environment, as systemd gives a service; runuser adds the user's
  # HOME, USER and LOGNAME.
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    setsid runuser -u "${user:-root}" -- env "${envs[@]}" sh -c 'cd "$1" && exec $2' sh "${dir:-/}" "$exec" \
    >>"$state/$u.log" 2>&1 </dev/null &
  echo $! >"$state/$u.pid"
}

stop() {
  local u=${1%.service} pid _
  running "$u" || { rm -f "$state/$u.pid"; return 0; }
  pid=$(cat "$state/$u.pid")
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && die "$u did not stop in 60 s"
  rm -f "$state/$u.pid"
}

mkdir -p "$state"
cmd=${1:-}
[ $# -gt 0 ] && shift
now=no
[ "${1:-}" = --now ] && { now=yes; shift; }
case "$cmd" in
  daemon-reload) ;;
  enable) [ "$now" = no ] || for u in "$@"; do start "$u"; done ;;
  start) for u in "$@"; do start "$u"; done ;;
  stop) for u in "$@"; do stop "$u"; done ;;
  restart) for u in "$@"; do stop "$u" && start "$u"; done ;;
  *) die "systemctl $cmd is not provided here" ;;
esac
