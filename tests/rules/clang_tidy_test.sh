#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the checks of .clang-tidy over every source file under src/ (and the
# headers they include), in parallel, with the build's compile commands;
# any finding fails.  Skips (77) without clang-tidy or compile commands.
# Usage: clang_tidy_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
top=$2
if ! command -v run-clang-tidy >/dev/null || ! command -v clang-tidy >/dev/null; then
  echo "no clang-tidy here (apt-get install clang-tidy)"
  exit 77
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json"
  exit 77
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if run-clang-tidy -p "$build" -j "$(nproc)" -quiet "$top/src/" >"$out" 2>&1; then
  exit 0
fi
# The findings and what clang-tidy says with them, without its colours.
sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -v '^clang-tidy\|warnings\? generated\|^Suppressed\|^Use -header-filter' || true
exit 1
