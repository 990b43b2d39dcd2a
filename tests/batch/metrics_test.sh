#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The figures of a night: one UTF-8 summary line per program to syslog
# (never to the standard output), and METRICS_DIR/fendlow.prom in the text
# format of the node exporter's textfile collector, renamed into place,
# with the figures of the logs; a program that did not run tonight keeps
# its figures of the last night.
# Usage: metrics_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW
. "$(dirname "$0")/support.sh"
format=$(dirname "$0")/textfile_format.awk

# check_format FILE LABEL: the file is in the text format.
check_format() {
  if [ -n "$(tail -c 1 "$1")" ]; then
    fail "$2: the last line has no line end"
  fi
  if ! awk -f "$format" "$1" >"$work/format.out"; then
    fail "$2: not in the text format:"
    sed 's/^/    /' "$work/format.out" >&2
  fi
}

# The format check itself finds what the collector refuses.
while IFS='|' read -r label text; do
  printf "$text" >"$work/bad.prom"
  if awk -f "$format" "$work/bad.prom" >/dev/null; then
    fail "the format check takes $label"
  fi
done <<'EOF'
a second TYPE line|# TYPE a gauge\n# TYPE a gauge\na 1\n
TYPE after the samples|a 1\n# TYPE a gauge\n
a family in two places|a 1\nb 1\na{x="1"} 2\n
a series twice|a{x="1"} 1\na{x="1"} 2\n
a label twice|a{x="1",x="2"} 1\n
no value|a{x="1"}\n
a value that is no number|a 1,5\n
a bad metric name|1a 1\n
an unquoted label value|a{x=1} 1\n
a bad type|# TYPE a number\na 1\n
EOF
printf '# HELP a An A.\n# TYPE a gauge\na{x="1",y="z"} 1.5\na{x="2"} -3e2\n# TYPE b counter\nb NaN 1700000000000\n' >"$work/good.prom"
awk -f "$format" "$work/good.prom" >/dev/null || fail "the format check refuses a good file"

# Two nights, then one without an outfile.
fresh
setting 'FENDLOW_OPTIONS="-N -f"' "METRICS_DIR=$metrics"
day 1
night
expect_status 0 "day 1"
expect_quiet "day 1"
prom=$metrics/fendlow.prom
check_format "$prom" "day 1"
for line in 'fendlow_linker_messages 5' 'fendlow_linker_references 2' \
            'fendlow_linker_records_stored{database="fendlow.gdb"} 5' \
            'fendlow_linker_records_stored{database="skellan.gdb"} 4' \
            'fendlow_linker_chains{source="usenet_database"} 1' \
            'fendlow_linker_chains{source="crc_database"} 0' \
            'fendlow_linker_chains{source="mausnet_reference"} 1' \
            'fendlow_linker_chains_failed 0' 'fendlow_linker_already_chained 0' \
            'fendlow_reorg_records_retained{database="fendlow.gdb"} 6' \
            'fendlow_reorg_records_expired{database="fendlow.gdb"} 0' \
            'fendlow_reorg_records_retained{database="skellan.gdb"} 5' \
            'fendlow_program_exit_status{program="fendlow"} 0' \
            'fendlow_program_exit_status{program="reorgfendlow"} 0' \
            'fendlow_nightly_exit_status 0' 'fendlow_nightly_reported_lines 0' \
            "fendlow_database_size_bytes{database=\"fendlow.gdb\"} $(stat -c %s "$db/fendlow.gdb")"; do
  expect_line "$prom" "$line" "day 1"
done
if command -v gdbmtool >/dev/null; then
  expect_line "$prom" 'fendlow_database_records{database="fendlow.gdb"} 7' "day 1"
fi
expect_text "$prom" 'fendlow_program_duration_seconds{program="fendlow"} ' "day 1"
[ "$(ls -A "$metrics")" = fendlow.prom ] || fail "day 1: more than fendlow.prom in METRICS_DIR: $(ls -A "$metrics")"

# The summary lines: syslog, tag fendlow, UTF-8.
expect_utf8 "$work/logger.out" "day 1"
expect_text "$work/logger.out" "-t fendlow -p user.info -- fendlow: 5 Mitteilungen, 2 Verkettungen (1 aus der Usenet-Datenbank, 0 aus der CRC-Datenbank, 1 aus MausNet-RIDs), 0 fehlgeschlagen, 0 schon verkettet; 5 Message-IDs und 4 CRCs gespeichert; " "day 1"
expect_text "$work/logger.out" "-t fendlow -p user.info -- reorgfendlow: fendlow.gdb 6 behalten, 0 gelöscht; skellan.gdb 5 behalten, 0 gelöscht; " "day 1"
[ "$(wc -l <"$work/logger.out")" = 2 ] || fail "day 1: not one summary line per program"

day 2
night
expect_line "$prom" 'fendlow_linker_messages 7' "day 2"
# The reorganiser's period is not over: its pass of day 1 stays.
expect_line "$prom" 'fendlow_reorg_records_retained{database="fendlow.gdb"} 6' "day 2"
expect_text "$work/logger.out" "reorgfendlow: fendlow.gdb noch nicht fällig; skellan.gdb noch nicht fällig; " "day 2"
grep '^fendlow_program_last_run_timestamp_seconds{program="fendlow"}' "$prom" >"$work/linker-stamp"

# The gateway has taken the outfile away.
rm -f "$work/logger.out" "$out/outfile.txt"
night
check_format "$prom" "no outfile"
expect_line "$prom" 'fendlow_linker_messages 7' "no outfile: the linker's figures of day 2"
expect_line "$prom" "$(cat "$work/linker-stamp")" "no outfile: the linker's time stamp of day 2"
expect_text "$work/logger.out" "fendlow: kein Outfile in $out, nicht gestartet" "no outfile"

# A night with a line to report says so in its figures, and so does a failure.
setting "FENDLOW_OPTIONS=\"-N -E $db/missing.cfg\""
day 1
night
expect_status 3 "a reported line"
check_format "$prom" "a reported line"
expect_line "$prom" 'fendlow_nightly_exit_status 3' "a reported line"
expect_line "$prom" 'fendlow_nightly_reported_lines 2' "a reported line"
setting 'FENDLOW_OPTIONS="-Z"'
night
expect_line "$prom" 'fendlow_program_exit_status{program="fendlow"} 2' "a failure"
expect_line "$prom" 'fendlow_nightly_exit_status 2' "a failure"
expect_text "$work/logger.out" "fendlow: keine Statistik; " "a failure"

# A METRICS_DIR that cannot be written is reported.
fresh
setting "METRICS_DIR=$db/fendlow.gdb"
: >"$db/fendlow.gdb"
night
expect_status 3 "METRICS_DIR not writable"
expect_line "$work/stderr" "fendlow-nightly: $(id -un) kann $db/fendlow.gdb/fendlow.prom nicht schreiben (METRICS_DIR)" "METRICS_DIR not writable"
done_testing
