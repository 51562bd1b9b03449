#!/usr/bin/env bash
# Runs a fuzz target for a number of seconds:  scripts/fuzz.sh TARGET SECONDS [libFuzzer options]
# or every target in turn:                     scripts/fuzz.sh all SECONDS_EACH
# Builds the targets with clang in build-fuzz first. The corpus grows in
# build-fuzz/fuzz-corpus/TARGET (seeded from the demo installation's files);
# a finding is kept in build-fuzz/fuzz-findings, printed in hex, and makes the
# script fail. `scripts/fuzz.sh list` names the targets.
set -euo pipefail
cd "$(dirname "$0")/.."
# The targets and the longest input tried for each, as fuzz/targets.txt lists them.
targets=()
declare -A max_len=()
while read -r name len; do
  case $name in '' | '#'*) continue ;; esac
  targets+=("$name")
  max_len[$name]=$len
done <fuzz/targets.txt

if [ "${1:-}" = list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
if [ $# -lt 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS [libFuzzer options]   (targets: ${targets[*]})" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
if [ "$target" = all ]; then
  chosen=("${targets[@]}")
else
  [ -n "${max_len[$target]:-}" ] || { echo "fuzz.sh: no target $target (targets: ${targets[*]})" >&2; exit 2; }
  chosen=("$target")
fi

build=build-fuzz
if [ ! -f $build/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B $build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECINQRY_FUZZ=ON \
    -DRECINQRY_TESTS=OFF >/dev/null
fi
cmake --build $build -j "$(nproc)" --target fuzz_seeds "${chosen[@]/#/fuzz_}" >/dev/null

# Scratch files on a memory file system where there is one, removed at the end.
scratch_parent=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_parent=/dev/shm; fi
TMPDIR=$(mktemp -d "$scratch_parent/recinqry-fuzz.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
findings=$build/fuzz-findings
mkdir -p "$findings"
failed=()
for t in "${chosen[@]}"; do
  corpus=$build/fuzz-corpus/$t
  mkdir -p "$corpus"
  log=$TMPDIR/$t.log
  start=$(date +%s)
  if $build/fuzz_$t -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=25 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/$t-" "$@" "$corpus" "$build/fuzz-seeds/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz $t: ${runs:-?} runs in $(( $(date +%s) - start )) s, no finding"
  else
    failed+=("$t")
    echo "fuzz $t: FINDING" >&2
    tail -n 60 "$log" >&2
    for f in $(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log"); do
      echo "input $f in hex:" >&2
      od -A d -t x1 -v "$f" >&2
    done
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
