#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the system and runs every test: once as it ships, once built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every
# fuzz target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
passed=0

run_suite() {
  local build=$1
  shift
  "$top/scripts/setup.sh" "$build" -DFENDLOW_TESTS=ON "$@"
  cmake --build "$build" -j"$jobs"
  (cd "$build" && ctest --output-on-failure -j"$jobs") | tee "$build/ctest.log"
  passed=$((passed + $(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$build/ctest.log")))
}

run_suite "$top/build"
run_suite "$top/build-asan" -DFENDLOW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

"$top/scripts/fuzz.sh" 10

echo "tests: $passed passed, 0 failed"
