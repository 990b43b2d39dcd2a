#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A program that a signal kills (the kernel's OOM killer, a kill -9): the
# batch says so in its own words, in UTF-8, on the error output and in the
# batch log, and the shell's own note on the job ("line 336: 28831 Killed
# "$@" < /dev/null > ...") appears nowhere.  Several tries, since when the
# shell notices a dead job depends on timing; SIGTERM from elsewhere than
# the batch is such a signal too.
# Usage: killed_program_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW
. "$(dirname "$0")/support.sh"

stub killed-linker "printf 'Fendlow 1.0.0 01.01.26\\n\\nStartzeit: heute\\n' >\"\$DB_DIR_OF_TEST/fendlow.log\"
sleep \"\${1:-0}\"
kill -\"\$SIGNAL_OF_TEST\" \$\$"
for signal in KILL KILL TERM KILL KILL; do
  for pause in 0 0.05; do
    fresh
    setting "FENDLOW=$work/bin/killed-linker" "FENDLOW_OPTIONS=\"$pause\""
    day 1
    DB_DIR_OF_TEST=$db SIGNAL_OF_TEST=$signal night
    number=$(kill -l "$signal")
    label="SIG$signal after $pause s"
    expect_status $((128 + number)) "$label"
    expect_line "$work/stderr" "fendlow-nightly: fendlow wurde durch das Signal SIG$signal beendet (Status $((128 + number)))" "$label"
    expect_text "$batch_log" "  fendlow wurde durch das Signal SIG$signal beendet" "$label: the batch log"
    expect_text "$work/stderr" "fendlow-nightly: fendlow endete mit Status $((128 + number)); die letzten Zeilen von $db/fendlow.log:" "$label"
    for file in "$work/stderr" "$batch_log"; do
      if grep -q -e 'Killed' -e 'Terminated' -e '< /dev/null' -e 'line [0-9]*:' "$file"; then
        fail "$label: the shell's note in $(basename "$file")"
        sed 's/^/    /' "$file" >&2
      fi
    done
    expect_utf8 "$work/stderr" "$label"
  done
done
done_testing
