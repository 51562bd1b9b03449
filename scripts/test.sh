#!/usr/bin/env bash
# Checks the formatting of the C and C++ sources, then builds and runs every
# test: the normal build (warnings as errors, the benchmarks built but not
# run), the Debian packages as the README builds them, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

# Every tracked C and C++ source as the repository's .clang-format has it.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
else
  find . -path './build*' -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run --Werror
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECINQRY_WERROR=ON -DRECINQRY_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The README's installing steps and the manual pages' and server.md's
# examples, as written: packages built without the tests, installed, tried,
# upgraded and purged again.
scripts/test-package.sh

# The record manager, rmutil and the platform layer built for Windows, their
# suites under Wine (beside the Linux build, for the files both hosts share).
scripts/install-windows-deps.sh
LINUX_BUILD=build scripts/build-windows.sh build-win --test

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DRECINQRY_SANITIZE=ON -DRECINQRY_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# Every parser fuzzed for a bounded time (clang, libFuzzer), failing on a finding.
scripts/fuzz.sh all "${FUZZ_SECONDS:-10}"
