#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang and runs each one for the given
# number of seconds (default 10) from its seed corpus in tests/fuzz/corpus.
# Every input in tests/fuzz/regressions (what fuzzing once found) is run
# first.  New inputs go to build-fuzz/corpus; a crash stops the run with
# status 1.  Nothing of the targets stays in /tmp.
#
# The run is bounded: each input may take unit_seconds, each target its
# seconds and a minute more for loading its corpus, then it is stopped.  A
# slow input that fuzzing finds is named (build-fuzz/crashes/NAME/timeout-*,
# to be looked at and put into the regressions) but fails nothing: how fast
# this machine is decides whether it shows.  An input of the regressions
# that is slow again fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
unit_seconds=10
# libFuzzer's status for an input that took longer than -timeout, and its
# own for a run that was interrupted (by the bound below).
timeout_status=70
interrupted_status=72

. "$top/scripts/need.sh"
# libFuzzer is in clang's runtime libraries; libclang-rt-dev follows the
# default clang, whatever its version.
need clang libclang-rt-dev
CC=clang CXX=clang++ "$top/scripts/setup.sh" "$top/build-fuzz" -DFENDLOW_FUZZ=ON -DFENDLOW_TESTS=OFF -DFENDLOW_WERROR=ON
cmake --build "$top/build-fuzz" -j"$(nproc)" >/dev/null

# The targets write their scratch files and folders into /tmp
# (fendlow-fuzz-*) and leave them there.  Each runs with a /tmp of its own,
# a tmpfs in a private mount namespace that goes with it, where the machine
# gives one; else what it left in /tmp is removed after it.
if unshare --mount --propagation private true 2>/dev/null; then
  isolate=(unshare --mount --propagation private)
elif unshare --user --map-root-user --mount --propagation private true 2>/dev/null; then
  isolate=(unshare --user --map-root-user --mount --propagation private)
else
  isolate=()
fi
# in_own_tmp COMMAND...: runs COMMAND with a /tmp of its own.
in_own_tmp() {
  local before status=0
  if [ ${#isolate[@]} -gt 0 ]; then
    "${isolate[@]}" sh -c 'mount -t tmpfs tmpfs /tmp && exec "$@"' in_own_tmp "$@"
    return
  fi
  before=$(ls -d /tmp/fendlow-fuzz-* 2>/dev/null || true)
  "$@" || status=$?
  comm -13 <(echo "$before") <(ls -d /tmp/fendlow-fuzz-* 2>/dev/null || true) | while read -r left; do
    [ -O "$left" ] && rm -rf -- "$left"
  done
  return "$status"
}

cd "$top/build-fuzz"
for target in tests/fuzz/fuzz_*; do
  name=${target#tests/fuzz/fuzz_}
  mkdir -p "corpus/$name" "crashes/$name"
  if [ -d "$top/tests/fuzz/regressions/$name" ]; then
    in_own_tmp timeout -s INT -k 10 $((unit_seconds * 10 + 60)) \
      "$target" -timeout="$unit_seconds" "$top/tests/fuzz/regressions/$name"/* >"fuzz-$name-regressions.log" 2>&1 \
      || { tail -40 "fuzz-$name-regressions.log"; exit 1; }
  fi
  echo "fuzz $name for ${seconds}s"
  status=0
  in_own_tmp timeout -s INT -k 10 $((seconds + unit_seconds + 60)) \
    "$target" -max_total_time="$seconds" -timeout="$unit_seconds" -timeout_exitcode="$timeout_status" \
    -print_final_stats=0 -artifact_prefix="crashes/$name/" \
    "corpus/$name" "$top/tests/fuzz/corpus/$name" 2>"fuzz-$name.log" || status=$?
  case $status in
    0) grep -E '^#[0-9]+.*DONE' "fuzz-$name.log" | tail -1 || true ;;
    "$timeout_status")
      echo "fuzz $name: an input took more than ${unit_seconds}s (not counted as a failure):" \
        "$(grep -o 'crashes/[^ ]*timeout-[0-9a-f]*' "fuzz-$name.log" | tail -1)" ;;
    "$interrupted_status" | 124 | 137)
      echo "fuzz $name: stopped after $((seconds + unit_seconds + 60))s (not counted as a failure)" ;;
    *) tail -40 "fuzz-$name.log"; exit 1 ;;
  esac
done
