#!/usr/bin/env bash
# The server benchmark across a link with DELAY (default 10ms) added each way
# (root only): a server host and a client host made of network namespaces,
# netem on both ends of the link, the files loaded once, then
# recmgr_server_bench run on the client host with the given arguments.
#   bench/server-netem.sh BUILD_DIR [DELAY] [benchmark arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
delay=${2:-10ms}
shift $(( $# >= 2 ? 2 : 1 ))
p=rmbench$$
net=10.215.$(( $$ % 250 + 1 ))
dir=$(mktemp -d /tmp/recmgr-netem.XXXXXX)
trap '"$here/../tests/e2e/netns.sh" down $p "$dir/cluster"; rm -rf "$dir"' EXIT
"$here/../tests/e2e/netns.sh" up $p $net "$dir/cluster"
ip netns exec $p-s tc qdisc add dev ${p}a root netem delay "$delay"
ip netns exec $p-a tc qdisc add dev eth0 root netem delay "$delay"
export RECMGR_BENCH_SERVER="host=$net.1 port=$(cat "$dir/cluster/port") user=recmgr dbname=recmgr"
ip netns exec $p-a env RECMGR_BENCH_LOAD=1 "$build/recmgr_server_bench" "$@"
