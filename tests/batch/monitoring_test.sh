#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What monitoring sees of nights that go wrong.  A night that the batch
# refuses before it takes its lock (a setting, a directory, another batch)
# still leaves its line in the batch log and its status and time in
# fendlow.prom, the figures of the last night kept.  A program's run that
# failed and kept nothing gives no figures: fendlow.prom keeps those of the
# last run that was committed, and the summary line says so; a run that
# completed the night although a recovery lost records of earlier nights
# gives its figures.
# Usage: monitoring_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW
. "$(dirname "$0")/support.sh"

# good_night: a fresh night of demo day 1 with fendlow.prom.
good_night() {
  fresh
  setting 'FENDLOW_OPTIONS="-N"' "METRICS_DIR=$metrics"
  day 1
  night
  expect_status 0 "the good night"
  prom=$metrics/fendlow.prom
  expect_line "$prom" 'fendlow_linker_messages 5' "the good night"
  sed -i 's/^fendlow_nightly_last_run_timestamp_seconds .*/fendlow_nightly_last_run_timestamp_seconds 1000/' "$prom"
  day 2
}

# expect_refused LABEL LINE: the night just run ended with status 1, its
# line LINE on the error output and in the batch log, its status and a new
# time in fendlow.prom, the figures of the good night still there.
expect_refused() {
  expect_status 1 "$1"
  expect_line "$work/stderr" "fendlow-nightly: $2" "$1"
  expect_text "$batch_log" "  fendlow-nightly: $2" "$1: the batch log"
  expect_line "$prom" 'fendlow_nightly_exit_status 1' "$1"
  expect_no_text "$prom" 'fendlow_nightly_last_run_timestamp_seconds 1000' "$1: the time of the night"
  expect_text "$prom" 'fendlow_nightly_last_run_timestamp_seconds ' "$1: the time of the night"
  expect_line "$prom" 'fendlow_linker_messages 5' "$1: the linker's figures of the last night"
  expect_line "$prom" 'fendlow_program_exit_status{program="fendlow"} 0' "$1: the linker's status of the last night"
  expect_text "$prom" 'fendlow_database_size_bytes{database="fendlow.gdb"} ' "$1: the database's figures"
  cmp -s "$out/outfile.txt" "$top/examples/outfile-2.txt" || fail "$1: the night ran"
}

# Settings the batch cannot use.
# label | settings lines (; between them) | the batch's line
while IFS='|' read -r label lines line; do
  good_night
  IFS=';' read -r -a words <<<"$lines"
  setting "${words[@]}"
  night
  expect_refused "$label" "${line//@DEFAULTS@/$FENDLOW_DEFAULTS}"
done <<'EOF'
days with a letter O|ID_DAYS=1O|ID_DAYS=1O ist keine ganze Zahl (0 oder mehr)
a weekday beyond Sunday|REBUILD_WEEKDAY=8|REBUILD_WEEKDAY=8 ist kein Wochentag von 1 bis 7 (oder leer)
a database directory in the options|FENDLOW_OPTIONS="-d /tmp"|FENDLOW_OPTIONS darf kein -d enthalten: DB_DIR und OUT_DIR gibt der Batch
EOF

# Another batch holds the lock.
good_night
exec 8>"$db/nightly.lock"
flock 8
night
exec 8>&-
expect_refused "the lock" "ein anderer Lauf arbeitet noch in $db"

# A batch log that cannot be written: the status still reaches fendlow.prom.
good_night
chmod 000 "$(dirname "$batch_log")"
if [ -w "$(dirname "$batch_log")" ]; then
  user=nobody  # root writes anyway: the night runs as nobody
  chown -R nobody "$db" "$metrics"
else
  user=$(id -un)
fi
status=0
as_user "$user" "$nightly" >"$work/stdout" 2>"$work/stderr" || status=$?
chmod 755 "$(dirname "$batch_log")"
expect_status 1 "no batch log"
expect_line "$work/stderr" "fendlow-nightly: $user kann an BATCH_LOG=$batch_log nicht anhängen" "no batch log"
expect_line "$prom" 'fendlow_nightly_exit_status 1' "no batch log"
expect_line "$prom" 'fendlow_linker_messages 5' "no batch log: the linker's figures"

# A database directory that the batch's user may not write.
good_night
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  chown nobody "$batch_log" "$metrics" "$metrics/fendlow.prom"
else
  user=$(id -un)
fi
chmod 555 "$db"
status=0
as_user "$user" "$nightly" >"$work/stdout" 2>"$work/stderr" || status=$?
chmod 755 "$db"
expect_refused "DB_DIR not writable" "$user darf in DB_DIR=$db keine Dateien anlegen, umbenennen und löschen"

# A linker that fails after it wrote its figures (a disk that filled while
# the new outfile was written): nothing was committed, and nothing of its
# figures is reported.  The same figures in the log of a run that kept the
# night, although a recovery lost records, are reported.
failed_log='Fendlow 1.0.0 01.01.26\n\nStartzeit: Thu Dec 24 02:30:00 2026\n\nFehler beim Schlie\x9een des Outfiles\nGrund: No space left on device\n\n   32221 Mitteilungen und\n     100 Usenet-RIDs gefunden.\n   32221 Usenet-MIDs und\n       0 CRCs gespeichert.\n   18747 Verkettungen hergestellt,\n   18747 davon aus der Usenet-Datenbank,\n       0 aus der CRC-Datenbank und\n       0 aus MausNet-RIDs.\n       0 fehlgeschlagen.\n       0 schon verkettet.\n\n%s\n\nEndzeit: Thu Dec 24 02:31:00 2026\n'
for kind in rolled-back kept; do
  good_night
  if [ "$kind" = rolled-back ]; then
    last='Die Datenbanken und das Outfile bleiben, wie sie vor dem Lauf waren, Abbruch'
  else
    last='Bei der Wiederherstellung einer Datenbank sind Eintr\x84ge verloren gegangen, das Backup ./outfile.fdl bleibt erhalten'
  fi
  setting "FENDLOW=$(fake_program fendlow fendlow.log "${failed_log/\%s/$last}" 2)"
  rm -f "$work/logger.out"
  night
  expect_status 2 "$kind"
  expect_line "$prom" 'fendlow_nightly_exit_status 2' "$kind"
  expect_line "$prom" 'fendlow_program_exit_status{program="fendlow"} 2' "$kind"
  if [ "$kind" = rolled-back ]; then
    expect_line "$prom" 'fendlow_linker_messages 5' "$kind: the figures of the last committed run"
    expect_line "$prom" 'fendlow_linker_records_stored{database="fendlow.gdb"} 5' "$kind: the figures of the last committed run"
    expect_no_text "$prom" '32221' "$kind"
    expect_no_text "$prom" '18747' "$kind"
    expect_text "$work/logger.out" "fendlow: nichts übernommen, keine Statistik; " "$kind"
    expect_no_text "$work/logger.out" "32221" "$kind"
  else
    expect_line "$prom" 'fendlow_linker_messages 32221' "$kind"
    expect_line "$prom" 'fendlow_linker_chains{source="usenet_database"} 18747' "$kind"
    expect_text "$work/logger.out" "fendlow: 32221 Mitteilungen, 18747 Verkettungen" "$kind"
  fi
done
done_testing
