#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the system and runs every test: once as it ships, once built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every
# fuzz target.  Compiler warnings are errors here.  Every test that was
# skipped is named with its reason (ctest's, and the last words of the
# test); the closing line counts the tests of both builds that passed,
# failed and were skipped.  The status is 0 only when every suite and every
# fuzz target passed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
passed=0
failed=0
skipped=0
skip_reasons=()
status=0

# count_results FILE: adds the tests of ctest's JUnit report to the counts.
count_results() {
  local run fail skip
  [ -f "$1" ] || return 0
  run=$(grep -c '^[[:space:]]*<testcase .* status="run"' "$1" || true)
  fail=$(grep -c '^[[:space:]]*<testcase .* status="fail"' "$1" || true)
  skip=$(grep -c '^[[:space:]]*<testcase .* status="\(notrun\|disabled\)"' "$1" || true)
  passed=$((passed + run))
  failed=$((failed + fail))
  skipped=$((skipped + skip))
}

# skip_reasons FILE BUILD: one line per skipped test of ctest's JUnit
# report: its name, ctest's reason and what the test said last (for
# GoogleTest the message of GTEST_SKIP).
skip_reasons() {
  local line
  [ -f "$1" ] || return 0
  while IFS= read -r line; do
    skip_reasons+=("$line")
  done < <(awk -v build="$(basename "$2")" '
    function text(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
      return s
    }
    /^[[:space:]]*<testcase / {
      skipping = $0 ~ /status="(notrun|disabled)"/
      match($0, /name="[^"]*"/); name = text(substr($0, RSTART + 6, RLENGTH - 7))
      why = ""; said = ""; gtest = ""; out = 0
      next
    }
    !skipping { next }
    /<skipped message="/ { match($0, /message="[^"]*"/); why = text(substr($0, RSTART + 9, RLENGTH - 10)) }
    /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
    out {
      last = $0 ~ /<\/system-out>/
      sub(/<\/system-out>.*/, "")
      if ($0 ~ /^\[  SKIPPED \]/) gtest = ""
      else if (gtest != "") said = said " " text($0)
      if ($0 ~ /: Skipped$/) { gtest = 1; said = "" }
      else if (gtest == "" && $0 != "" && $0 !~ /^\[  SKIPPED \]/ && said == "") lastline = text($0)
      if (last) out = 0
    }
    /<\/testcase>/ {
      if (said == "") said = lastline
      sub(/^ /, "", said)
      printf "%s: %s (%s): %s\n", build, name, why, said
      skipping = 0; lastline = ""
    }' "$1")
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
  skip_reasons "$build/ctest.xml" "$build"
}

run_suite "$top/build"
run_suite "$top/build-asan" -DFENDLOW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

if ! "$top/scripts/fuzz.sh" 10; then
  echo "fuzzing failed" >&2
  status=1
fi

if [ "${#skip_reasons[@]}" -gt 0 ]; then
  echo "skipped:"
  printf '  %s\n' "${skip_reasons[@]}"
fi
echo "tests: $passed passed, $failed failed, $skipped skipped"
exit $status
