#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What stops the batch before any program runs: settings it cannot use, a
# missing or mistyped directory, a directory the user may not write, a
# batch log it cannot write, another batch's lock.  Each is one line on the
# error output and status 1, and nothing is touched.
# Usage: own_failure_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW
. "$(dirname "$0")/support.sh"

# label | settings lines (; between them) | the line the batch prints (its start)
cases='a missing OUT_DIR|OUT_DIR=@OUT@x|fendlow-nightly: OUT_DIR=@OUT@x gibt es nicht
an OUT_DIR that is a file|OUT_DIR=@OUT@/outfile.txt|fendlow-nightly: OUT_DIR=@OUT@/outfile.txt ist kein Verzeichnis
a missing DB_DIR|DB_DIR=@DB@x|fendlow-nightly: DB_DIR=@DB@x gibt es nicht
days that are no number|ID_DAYS=zwei|fendlow-nightly: ID_DAYS=zwei ist keine ganze Zahl (0 oder mehr)
a weekday beyond Sunday|REBUILD_WEEKDAY=8|fendlow-nightly: REBUILD_WEEKDAY=8 ist kein Wochentag von 1 bis 7 (oder leer)
a database directory in the options|FENDLOW_OPTIONS="-N -d /tmp"|fendlow-nightly: FENDLOW_OPTIONS darf kein -d enthalten: DB_DIR und OUT_DIR gibt der Batch
a program that is not there|FENDLOW=@DB@/fendlow|fendlow-nightly: FENDLOW=@DB@/fendlow ist kein ausführbares Programm
a settings file that does not parse|ID_DAYS=(14|fendlow-nightly: @DEFAULTS@ ist fehlerhaft: @DEFAULTS@: line 
a batch log that cannot be written|BATCH_LOG=@DB@/fendlow.gdb/nightly.log|fendlow-nightly: @USER@ kann an BATCH_LOG=@DB@/fendlow.gdb/nightly.log nicht anhängen'
while IFS='|' read -r label lines line; do
  fresh
  day 1
  : >"$db/fendlow.gdb"
  lines=${lines//@OUT@/$out}
  lines=${lines//@DB@/$db}
  IFS=';' read -r -a words <<<"$lines"
  setting "${words[@]}"
  line=${line//@OUT@/$out}
  line=${line//@DB@/$db}
  line=${line//@DEFAULTS@/$FENDLOW_DEFAULTS}
  line=${line//@USER@/$(id -un)}
  night
  expect_status 1 "$label"
  [[ $(cat "$work/stderr") == "$line"* ]] || fail "$label: not \"$line...\": $(cat "$work/stderr")"
  [ "$(wc -l <"$work/stderr")" = 1 ] || fail "$label: more than one line"
  [ -e "$out/outfile.txt" ] && [ ! -e "$db/fendlow.log" ] || fail "$label: the night ran"
done <<<"$cases"

# Another batch holds the lock.
fresh
day 1
exec 8>"$db/nightly.lock"
flock 8
night
exec 8>&-
expect_status 1 "the lock"
expect_line "$work/stderr" "fendlow-nightly: ein anderer Lauf arbeitet noch in $db" "the lock"
[ ! -e "$db/fendlow.log" ] || fail "the lock: the night ran"

# An outfile directory that the batch's user may not write, and one whose
# sticky bit keeps the gateway's outfile from being renamed; the user nobody
# when the test runs as root.
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
else
  user=$(id -un)
fi
for kind in read-only sticky; do
  fresh
  day 1
  chown -R "$user" "$db" "$batch_log" "$(dirname "$batch_log")" 2>/dev/null
  if [ "$kind" = read-only ]; then
    chmod 555 "$out"
    line="fendlow-nightly: $user darf in OUT_DIR=$out keine Dateien anlegen, umbenennen und löschen"
  else
    if [ "$(id -u)" -ne 0 ]; then
      continue  # an outfile of another user needs root
    fi
    chmod 1777 "$out"
    chown daemon "$out/outfile.txt"
    line="fendlow-nightly: $user darf $out/outfile.txt nicht umbenennen: OUT_DIR=$out hat das Sticky-Bit, und das Outfile gehört daemon"
  fi
  status=0
  as_user "$user" "$nightly" >"$work/stdout" 2>"$work/stderr" || status=$?
  expect_status 1 "OUT_DIR $kind"
  expect_line "$work/stderr" "$line" "OUT_DIR $kind"
  expect_text "$batch_log" "  $line" "OUT_DIR $kind: the batch log"
  [ ! -e "$db/fendlow.log" ] || fail "OUT_DIR $kind: the night ran"
done
done_testing
