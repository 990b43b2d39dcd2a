#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A good night prints nothing and ends with status 0, whatever options the
# linker gets (also the debug levels, whose lines are a good night's too),
# before the first outfile, on the first night, the second, a second night
# on the same day (the reorganiser's period not over) and a rebuild night;
# the batch log holds each run log and each program's status.
# Usage: good_night_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW
. "$(dirname "$0")/support.sh"

today=$(date +%u)
# FENDLOW_OPTIONS | REBUILD_WEEKDAY (@DB@ stands for DB_DIR)
cases='-N|
-N -f -k|
-N -f -E @DB@/extern.cfg|@TODAY@
-F i -N|
-F e -x 1|@TODAY@
-x 2 -f|
-x 3 -N -f -M|
-x -1 -T -I|
-n|
-o -N|
-v -b 30 -B 1|@TODAY@'

while IFS='|' read -r options weekday; do
  label="FENDLOW_OPTIONS=\"$options\" REBUILD_WEEKDAY=$weekday"
  fresh
  cp "$top/examples/extern.cfg" "$db/extern.cfg"
  printf 'de.comp.*\n' >"$db/skellan.grp"
  setting "FENDLOW_OPTIONS=\"${options//@DB@/$db}\"" "REBUILD_WEEKDAY=${weekday/@TODAY@/$today}"
  night
  expect_status 0 "$label, before the first outfile"
  expect_quiet "$label, before the first outfile"
  for n in 1 2 2; do
    day "$n"
    night
    expect_status 0 "$label, day $n"
    expect_quiet "$label, day $n"
  done
  expect_text "$batch_log" "  fendlow endete mit Status 0" "$label"
  expect_text "$batch_log" "  reorgfendlow endete mit Status 0" "$label"
  expect_utf8 "$batch_log" "$label"
done <<<"$cases"
done_testing
