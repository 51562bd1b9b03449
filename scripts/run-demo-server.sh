#!/usr/bin/env bash
# The demo on a server: builds everything, starts a throwaway local
# PostgreSQL cluster, copies the demo installation with its data files moved
# onto that server, and starts the inquiry there as terminal 01. When the
# inquiry ends, the cluster stops and the copy is removed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

work=$(mktemp -d "${TMPDIR:-/tmp}/recinqry-server-demo.XXXXXX")
cleanup() {
  scripts/pg-cluster.sh stop "$work/cluster" || true
  rm -rf "$work"
}
trap cleanup EXIT
scripts/pg-cluster.sh start "$work/cluster" >/dev/null
cp -r build/demo "$work/site"
site="$work/site"
mv "$site/DADES" "$site/DADES.sqlite"
mkdir "$site/DADES"
echo "server = $(cat "$work/cluster/conninfo")" >"$site/DADES/recmgr.conf"
for f in FinquesH PropietH CobramH; do
  build/rmutil copy "$site/DADES.sqlite/$f.dat" "$site/DADES/$f.dat"
done
echo "The demo's data files are on the server $(cat "$work/cluster/conninfo")"
WRKROOT="$site/" WRKTMP="$site/TERM01/" build/recinqry
