#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the system and runs every test: once as it ships, once built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every
# fuzz target.  Compiler warnings are errors here.  The closing line counts
# the tests that ran in both builds; the status is 0 only when every suite
# and every fuzz target passed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
passed=0
failed=0
status=0

# count_results FILE: adds the tests of ctest's JUnit report to the counts.
count_results() {
  local run fail
  [ -f "$1" ] || return 0
  run=$(grep -c '^[[:space:]]*<testcase .* status="run"' "$1" || true)
  fail=$(grep -c '^[[:space:]]*<testcase .* status="fail"' "$1" || true)
  passed=$((passed + run))
  failed=$((failed + fail))
}

run_suite() {
  local build=$1
  shift
  "$top/scripts/setup.sh" "$build" -DFENDLOW_TESTS=ON -DFENDLOW_WERROR=ON "$@"
  cmake --build "$build" -j"$jobs"
  rm -f "$build/ctest.xml"
  if ! (cd "$build" && ctest --output-on-failure -j"$jobs" --output-junit "$build/ctest.xml"); then
    echo "ctest failed in $build" >&2
    status=1
  fi
  count_results "$build/ctest.xml"
}

run_suite "$top/build"
run_suite "$top/build-asan" -DFENDLOW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

if ! "$top/scripts/fuzz.sh" 10; then
  echo "fuzzing failed" >&2
  status=1
fi

echo "tests: $passed passed, $failed failed"
exit $status
