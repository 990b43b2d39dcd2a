#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A program ends with a named status (common/exit_status.h): the mains and
# common/, where the runs end, write no status as a number: no return 0 or
# 2 in a main, no _Exit(2), exit(2), RunAbort{2} or status = 2 (comments
# aside).  Usage: exit_status_test.sh SOURCE_DIR
set -euo pipefail
cd "$1/src"
found=$(awk '
  FILENAME ~ /exit_status\.h$/ { next }
  {
    code = $0
    sub(/\/\/.*/, "", code)
    if (code ~ /(_Exit|[^_a-z]exit)[ ]*\([ ]*[0-9]/ || code ~ /RunAbort[ ]*\{[ ]*[0-9]/ ||
        code ~ /status[ ]*=[ ]*[0-9]/ || (FILENAME ~ /main\.cpp$/ && code ~ /return[ ]+[0-9]/))
      printf "%s:%d: %s\n", FILENAME, FNR, $0
  }' ./common/* ./*/main.cpp)
if [ -n "$found" ]; then
  echo "an exit status as a number (use exit_success_status or exit_failure_status):"
  printf '%s\n' "$found"
  exit 1
fi
