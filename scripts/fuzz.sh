#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang and runs each one for the given
# number of seconds (default 10) from its seed corpus in tests/fuzz/corpus.
# Every input in tests/fuzz/regressions (what fuzzing once found) is run
# first.  New inputs go to build-fuzz/corpus; a crash stops the run with
# status 1.  Nothing of the targets stays in /tmp.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}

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
    in_own_tmp "$target" "$top/tests/fuzz/regressions/$name"/* >"fuzz-$name-regressions.log" 2>&1 \
      || { tail -40 "fuzz-$name-regressions.log"; exit 1; }
  fi
  echo "fuzz $name for ${seconds}s"
  in_own_tmp "$target" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="crashes/$name/" \
    "corpus/$name" "$top/tests/fuzz/corpus/$name" 2>"fuzz-$name.log" \
    || { tail -40 "fuzz-$name.log"; exit 1; }
  grep -E '^#[0-9]+.*DONE' "fuzz-$name.log" | tail -1 || true
done
