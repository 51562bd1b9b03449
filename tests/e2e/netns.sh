#!/usr/bin/env bash
# Three hosts on one network, made of network namespaces (root only):
# PREFIX-s, the server host, with a bridge; PREFIX-a and PREFIX-b, client
# hosts, each linked to the bridge by a veth pair (their end is eth0).
#
#   netns.sh up PREFIX NET DIR    hosts at NET.1 (server), NET.2 (a), NET.3 (b);
#                                 a throwaway cluster of DIR on the server host,
#                                 its port in DIR/port
#   netns.sh down PREFIX DIR      stops the cluster, removes the hosts
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cluster="$here/../../scripts/pg-cluster.sh"

case "${1:-}" in
  up)
    p=$2 net=$3 dir=$4
    ip netns add "$p-s"
    ip -n "$p-s" link set lo up
    ip -n "$p-s" link add br0 type bridge
    ip -n "$p-s" addr add "$net.1/24" dev br0
    ip -n "$p-s" link set br0 up
    n=2
    for h in a b; do
      ip netns add "$p-$h"
      ip -n "$p-$h" link set lo up
      ip link add "$p$h" type veth peer name eth0 netns "$p-$h"
      ip link set "$p$h" netns "$p-s"
      ip -n "$p-s" link set "$p$h" master br0 up
      ip -n "$p-$h" addr add "$net.$n/24" dev eth0
      ip -n "$p-$h" link set eth0 up
      n=$((n + 1))
    done
    ip netns exec "$p-s" "$cluster" start "$dir" '*' >/dev/null
    ;;
  down)
    p=$2 dir=$3
    "$cluster" stop "$dir" || true
    for h in a b s; do ip netns del "$p-$h" 2>/dev/null || true; done
    ;;
  *)
    echo "usage: $0 up PREFIX NET DIR | down PREFIX DIR" >&2
    exit 2
    ;;
esac
