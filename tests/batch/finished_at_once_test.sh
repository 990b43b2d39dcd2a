#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A night whose linker fails after its commit (here the new outfile cannot
# take the outfile's name once) is complete, and its record says so: the
# batch runs the linker a second time at once, which finishes the night,
# so that the outfile goes out the same night; the report says it did, and
# the reorganiser runs as after any good night.  A linker that fails before
# its commit is not run again.
# Usage: finished_at_once_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW
. "$(dirname "$0")/support.sh"

[ -n "${FENDLOW_TEST_SHIM:-}" ] || { echo "SKIP: no fault shim (FENDLOW_TEST_SHIM)"; exit 77; }

# The real linker; its first run tonight under the fault shim with FAULT.
stub linker-failing-once "count=\$(cat \"$work/calls\" 2>/dev/null || echo 0)
echo \$((count + 1)) >\"$work/calls\"
if [ \"\$count\" -eq 0 ]; then
  LD_PRELOAD=\"$FENDLOW_TEST_SHIM\" ASAN_OPTIONS=verify_asan_link_order=0 FENDLOW_FAULT=\"\$FAULT_OF_TEST\" \\
    exec \"$fendlow\" \"\$@\"
fi
exec \"$fendlow\" \"\$@\""

# label | FAULT | runs of the linker | status of the batch | the outfile is the night's
cases='the rename after the commit fails|rename:outfile.txt|2|3|yes
the backup cannot be read, before the commit|read:outfile.fdl:100|1|2|no'
while IFS='|' read -r label fault runs batch_status sent; do
  fresh
  rm -f "$work/calls"
  setting "FENDLOW=$work/bin/linker-failing-once"
  day 1
  FAULT_OF_TEST=$fault night
  expect_status "$batch_status" "$label"
  [ "$(cat "$work/calls")" = "$runs" ] || fail "$label: the linker ran $(cat "$work/calls") times, not $runs"
  if [ "$sent" = yes ]; then
    expect_text "$work/stderr" \
      "fendlow-nightly: fendlow endete nach dem Abschluss der Nacht mit Status 2; ein zweiter Lauf von fendlow beendet sie" \
      "$label"
    expect_text "$batch_log" "fendlow endete nach dem Abschluss der Nacht mit Status 2: zweiter Lauf" "$label"
    expect_text "$batch_log" "  reorgfendlow endete mit Status 0" "$label: the night went on"
    [ ! -e "$out/outfile.txt.tmp" ] || fail "$label: the new outfile is still outfile.txt.tmp"
    grep -q '^-A' "$out/outfile.txt" || fail "$label: outfile.txt is not the night's threaded outfile"
  else
    if grep -q "zweiter Lauf" "$work/stderr" "$batch_log"; then
      fail "$label: a second run"
    fi
  fi
  expect_utf8 "$work/stderr" "$label"
done <<<"$cases"
done_testing
