#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks every manual page with the checkers at hand, mandoc's lint and
# man-db with groff's warnings, and fails on any message of either.
# Usage: lint_test.sh MAN_DIR.  Status 77 (skipped) when neither is there.
set -uo pipefail
dir=$1
checkers=0
failed=0

report() {
  if [ -n "$2" ]; then
    printf '%s:\n%s\n' "$1" "$2"
    failed=1
  fi
}

if command -v mandoc >/dev/null; then
  checkers=$((checkers + 1))
  for page in "$dir"/*.[1-8]; do
    report "mandoc -T lint $page" "$(mandoc -T lint "$page" 2>&1)"
  done
fi
if command -v man >/dev/null && command -v groff >/dev/null; then
  checkers=$((checkers + 1))
  for page in "$dir"/*.[1-8]; do
    report "man --warnings -l $page" \
      "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
  done
fi

if [ "$checkers" -eq 0 ]; then
  echo "neither mandoc nor man with groff is installed"
  exit 77
fi
exit "$failed"
