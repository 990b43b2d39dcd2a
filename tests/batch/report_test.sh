#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the batch reports: every line of a run log that a good night does
# not write, in UTF-8, with status 3 when the programs ended well; after a
# failure the program, its status and the end of its log, or its own
# output when it wrote no log, with the program's status; and how the
# batch log records each run.
# Usage: report_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW
. "$(dirname "$0")/support.sh"

# ---- Lines of a run that went on: status 3, each line reported --------------
# label | FENDLOW_OPTIONS | how the directory is prepared | a line reported
cases='a missing extern.cfg|-N -E @DB@/missing.cfg||Fehler beim Öffnen des extern.cfg
the reason of a missing extern.cfg|-N -E @DB@/missing.cfg||    Grund: @DB@/missing.cfg: No such file or directory
a missing group file|-N -F i||Fehler beim Öffnen der Gruppendatei
a faulty group pattern|-N -F i|printf "de.(comp\\n" >"$db/skellan.grp"|Regular Expression Fehler
an empty database file|-N|: >"$db/fendlow.gdb"|war leer (0 Bytes) und wird neu angelegt
a run killed after the move|-N|killed_linker kill:outfile.txt.tmp:1|Der letzte Lauf wurde unterbrochen: das Backup'
while IFS='|' read -r label options prepare line; do
  fresh
  setting "FENDLOW_OPTIONS=\"${options//@DB@/$db}\""
  day 1
  eval "$prepare"
  night
  expect_status 3 "$label"
  expect_text "$work/stderr" "fendlow-nightly: fendlow meldet in $db/fendlow.log:" "$label"
  expect_text "$work/stderr" "${line//@DB@/$db}" "$label"
  expect_utf8 "$work/stderr" "$label"
  [ ! -s "$work/stdout" ] || fail "$label: the report went to the standard output"
  expect_text "$batch_log" "  reorgfendlow endete mit Status 0" "$label: the night went on"
done <<<"$cases"

# A line that no good night writes, whatever it says, in a log of either
# program; the lines of a good night around it are not reported.
fresh
setting "FENDLOW=$(fake_program fendlow fendlow.log 'Fendlow 1.0.0 22.12.26\n\nStartzeit: x\n\nEine neue Zeile mit \x84\x94\x81\x8e\x99\x9a\x9e\n+-A1@B in DE.X\n\nEndzeit: x\n' 0)"
setting "REORGFENDLOW=$(fake_program reorgfendlow rfendlow.log 'Startzeit: x\nWarnung: etwas\n       3 Eintr\x84ge erhalten\n\nEndzeit: x\n' 0)"
: >"$db/fendlow.gdb"
day 1
night
expect_status 3 "unknown lines"
expect_line "$work/stderr" "    Eine neue Zeile mit äöüÄÖÜß" "an unknown line of fendlow.log"
expect_line "$work/stderr" "    Warnung: etwas" "an unknown line of rfendlow.log"
expect_no_text "$work/stderr" "+-A1@B" "a good line"
expect_no_text "$work/stderr" "Einträge erhalten" "a good line"

# More lines than REPORT_LINES: that many, and how many more.
fresh
setting "REPORT_LINES=2" "FENDLOW=$(fake_program fendlow fendlow.log 'a\nb\nc\nd\n\nEndzeit: x\n' 0)"
day 1
night
expect_status 3 "REPORT_LINES"
expect_line "$work/stderr" "    b" "REPORT_LINES"
expect_no_text "$work/stderr" "    c" "REPORT_LINES"
expect_line "$work/stderr" "    ... und 2 weitere Zeilen, siehe $batch_log" "REPORT_LINES"

# What a program writes on the error output after a good run.
fresh
setting "FENDLOW=$(fake_program fendlow fendlow.log 'Endzeit: x\n' 0 'Etwas auf der Fehlerausgabe \x99\n')"
day 1
night
expect_status 3 "the error output of a good run"
expect_line "$work/stderr" "fendlow-nightly: fendlow schrieb auf die Fehlerausgabe:" "the error output of a good run"
expect_line "$work/stderr" "    Etwas auf der Fehlerausgabe Ö" "the error output of a good run"

# ---- Failures: the program's status, what it left to read --------------------
# A usage error writes no log: the batch shows what the program printed,
# in UTF-8, and does not blame the last log.
fresh
day 1
night
setting 'FENDLOW_OPTIONS="-N -Z"'
day 2
night
expect_status 2 "a usage error"
expect_line "$work/stderr" "fendlow-nightly: fendlow endete mit Status 2 und schrieb kein Logfile; seine Ausgaben:" "a usage error"
expect_text "$work/stderr" "illegal option -- Z" "a usage error"
expect_text "$work/stderr" "Lösche Backup des Outfiles" "a usage error"
expect_no_text "$work/stderr" "fendlow.log" "a usage error"
expect_utf8 "$work/stderr" "a usage error"
expect_line <(grep -c '^==== .*  fendlow.log$' "$batch_log") 1 "a usage error: the old log is not copied again"
expect_text "$batch_log" "  fendlow endete mit Status 2 und schrieb kein Logfile" "a usage error"
[ "$(grep -c '  reorgfendlow endete' "$batch_log")" = 1 ] || fail "a usage error: reorgfendlow ran after it"

# A failure that the log names: the end of this run's log, in UTF-8.
fresh
day 1
printf 'no database at all' >"$db/fendlow.gdb"
night
expect_status 2 "a refused run"
expect_line "$work/stderr" "fendlow-nightly: fendlow endete mit Status 2; die letzten Zeilen von $db/fendlow.log:" "a refused run"
expect_line "$work/stderr" "    Die Datenbank $db/fendlow.gdb kann nicht geöffnet werden" "a refused run"
expect_text "$work/stderr" "    Endzeit: " "a refused run"
expect_utf8 "$work/stderr" "a refused run"
expect_text "$batch_log" "  fendlow endete mit Status 2" "a refused run"
expect_no_text "$batch_log" "reorgfendlow" "a refused run: reorgfendlow ran after it"

# A warning far above the end of a failed run's log is reported as well.
fresh
setting "TAIL_LINES=2" "FENDLOW=$(fake_program fendlow fendlow.log 'Warnung: vorher\n+-A1@B in X\n+-A2@B in X\nFehler, Abbruch\n\nEndzeit: x\n' 2)"
day 1
night
expect_status 2 "a failure after a warning"
expect_line "$work/stderr" "    Warnung: vorher" "a failure after a warning"
expect_line "$work/stderr" "    Endzeit: x" "a failure after a warning"
[ "$(grep -c 'Fehler, Abbruch' "$work/stderr")" = 1 ] || fail "a failure after a warning: a line shown twice"

# ---- The batch log -------------------------------------------------------------
# A log cut short (a full disk) ends with a line end before the next header,
# and the batch says that its end stamp is missing; an empty log says so.
fresh
setting "FENDLOW=$(fake_program fendlow fendlow.log 'Fendlow 1.0.0 22.12.26\n\nStartzeit: x\n\nSchl\x81ssel abc' 2)"
day 1
night
expect_status 2 "a log cut short"
expect_line "$batch_log" "Schlüssel abc" "a log cut short"
expect_text "$work/stderr" "das Logfile endet ohne Endzeit" "a log cut short"
fresh
: >"$db/fendlow.gdb"
setting "FENDLOW=$(fake_program fendlow fendlow.log '' 0)"
day 1
night
expect_status 3 "an empty log"
expect_line "$batch_log" "(das Logfile ist leer)" "an empty log"
expect_text "$work/stderr" "fendlow-nightly: fendlow hinterließ ein leeres Logfile $db/fendlow.log" "an empty log"

# A night without an outfile says so in one line.
fresh
night
expect_status 0 "no outfile"
expect_quiet "no outfile"
[ "$(grep -c "  kein Outfile in $out, fendlow nicht gestartet\$" "$batch_log")" = 1 ] || fail "no outfile: no such line"

# ---- A stopped night -------------------------------------------------------------
# SIGTERM (systemctl stop) reaches the running program, which ends as after
# any stop; the batch records its log and ends with 143.
fresh
cat >"$work/bin/slow-fendlow" <<EOF
#!/bin/bash
printf 'Fendlow 1.0.0 22.12.26\\n\\nStartzeit: x\\n' >"$db/fendlow.log"
sleep 60 &
sleeper=\$!
trap 'kill \$sleeper; printf "\\nAbbruch durch das Signal SIGTERM\\n\\nEndzeit: x\\n" >>"$db/fendlow.log"; exit 2' TERM
: >"$work/started"
wait
EOF
chmod 755 "$work/bin/slow-fendlow"
setting "FENDLOW=$work/bin/slow-fendlow"
day 1
rm -f "$work/started"
"$nightly" >"$work/stdout" 2>"$work/stderr" &
batch=$!
for _ in $(seq 100); do
  [ -e "$work/started" ] && break
  sleep 0.1
done
kill -TERM "$batch"
status=0
wait "$batch" || status=$?
expect_status 143 "SIGTERM"
expect_text "$batch_log" "Abbruch durch das Signal SIGTERM" "SIGTERM: the program's log"
expect_text "$batch_log" "  fendlow endete mit Status 2" "SIGTERM"
expect_text "$batch_log" "  fendlow-nightly: durch das Signal SIGTERM abgebrochen" "SIGTERM"
expect_no_text "$batch_log" "reorgfendlow" "SIGTERM: the night went on"
done_testing
