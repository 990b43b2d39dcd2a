#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang and runs each one for the given
# number of seconds (default 10) from its seed corpus in tests/fuzz/corpus.
# Every input in tests/fuzz/regressions (what fuzzing once found) is run
# first.  New inputs go to build-fuzz/corpus; a crash stops the run with
# status 1.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}

. "$top/scripts/need.sh"
# libFuzzer is in clang's runtime libraries; libclang-rt-dev follows the
# default clang, whatever its version.
need clang libclang-rt-dev
CC=clang CXX=clang++ "$top/scripts/setup.sh" "$top/build-fuzz" -DFENDLOW_FUZZ=ON -DFENDLOW_TESTS=OFF -DFENDLOW_WERROR=ON
cmake --build "$top/build-fuzz" -j"$(nproc)" >/dev/null

cd "$top/build-fuzz"
for target in tests/fuzz/fuzz_*; do
  name=${target#tests/fuzz/fuzz_}
  mkdir -p "corpus/$name" "crashes/$name"
  if [ -d "$top/tests/fuzz/regressions/$name" ]; then
    "$target" "$top/tests/fuzz/regressions/$name"/* >"fuzz-$name-regressions.log" 2>&1 \
      || { tail -40 "fuzz-$name-regressions.log"; exit 1; }
  fi
  echo "fuzz $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="crashes/$name/" \
    "corpus/$name" "$top/tests/fuzz/corpus/$name" 2>"fuzz-$name.log" \
    || { tail -40 "fuzz-$name.log"; exit 1; }
  grep -E '^#[0-9]+.*DONE' "fuzz-$name.log" | tail -1 || true
done
