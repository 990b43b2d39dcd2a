#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The report of a failed night (nightly-report, started by OnFailure= of
# fendlow-nightly.service): the lines that the unit's last run wrote into
# the journal go to MAILTO through sendmail, in UTF-8, delivered before
# sendmail returns (-odi: the unit's end would kill a delivery in the
# background); without sendmail, without MAILTO or when sendmail fails, into
# the journal at priority err.  fendlow-nightly --test-report sends a test
# report the same way.
# systemctl, journalctl, sendmail and logger are stubs here.
# Usage: failure_report_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW
. "$(dirname "$0")/support.sh"
report=$top/packaging/nightly-report.sh

stub systemctl 'case "$*" in
"start fendlow-nightly-report@test.service") exec bash "'"$top"'/packaging/nightly-report.sh" test ;;
*InvocationID*) echo 0123abcd ;;
*Result*) echo exit-code ;;
*ExecMainStatus*) echo 3 ;;
esac'
stub journalctl 'echo "journalctl $*" >"'"$work"'/journalctl.args"
printf "Dec 24 02:30:01 host fendlow-nightly[1]: fendlow-nightly: fendlow meldet in /var/lib/fendlow/fendlow.log:\n"
printf "Dec 24 02:30:01 host fendlow-nightly[1]:     Warnung: Rechte, Besitzer und Gruppe von x lassen sich nicht auf y übertragen\n"'

# The report comes on logger's standard input.
stub logger 'printf "%s\n" "$*" >>"'"$work"'/logger.out"; cat >>"'"$work"'/logger.out"'

# run_report: the report script with the settings file; its status in
# $status.
run_report() {
  status=0
  rm -f "$work/mail" "$work/logger.out"
  bash "$report" fendlow-nightly.service >"$work/stdout" 2>"$work/stderr" || status=$?
}

fresh
setting "MAILTO=sysop@example.org"

# sendmail there: one mail, recipients from its header.
stub sendmail 'echo "$*" >"'"$work"'/sendmail.args"; cat >"'"$work"'/mail"'
run_report
expect_status 0 "mailed"
expect_line "$work/sendmail.args" "-t -oi -odi" "mailed"
expect_line "$work/mail" "To: sysop@example.org" "mailed"
expect_line "$work/mail" "Subject: fendlow-nightly.service on $(uname -n): exit-code, status 3" "mailed"
expect_line "$work/mail" "Content-Type: text/plain; charset=UTF-8" "mailed"
expect_text "$work/mail" "fendlow-nightly.service auf $(uname -n) endete mit Result=exit-code, Status 3." "mailed"
expect_text "$work/mail" "    Warnung: Rechte, Besitzer und Gruppe von x lassen sich nicht auf y übertragen" "mailed"
expect_utf8 "$work/mail" "mailed"
expect_text "$work/journalctl.args" "_SYSTEMD_INVOCATION_ID=0123abcd" "mailed: the lines of the unit's last run"
[ ! -e "$work/logger.out" ] || fail "mailed: also logged"

# fendlow-nightly --test-report: the same path, with the last night's lines.
stub report 'exec bash "'"$report"'" "$@"'
setting "NIGHTLY_REPORT=$work/bin/report"
rm -f "$work/mail"
night --test-report
expect_status 0 "--test-report"
expect_line "$work/sendmail.args" "-t -oi -odi" "--test-report"
expect_line "$work/mail" "To: sysop@example.org" "--test-report"
expect_line "$work/mail" "Subject: Test report: fendlow-nightly.service on $(uname -n): exit-code, status 3" "--test-report"
expect_text "$work/mail" "Ein Probebericht (fendlow-nightly --test-report)" "--test-report"
expect_text "$work/mail" "    Warnung: Rechte, Besitzer und Gruppe von x lassen sich nicht auf y übertragen" "--test-report"
expect_utf8 "$work/mail" "--test-report"
[ ! -e "$batch_log" ] && [ ! -e "$db/fendlow.log" ] || fail "--test-report ran a night"

# sendmail fails: the journal, status 1.
stub sendmail 'cat >/dev/null; exit 75'
run_report
expect_status 1 "sendmail fails"
expect_text "$work/logger.out" "-t fendlow-nightly -p user.err" "sendmail fails"
night --test-report
expect_status 1 "--test-report, sendmail fails"
expect_text "$work/stderr" "endete mit Status 1" "--test-report, sendmail fails"

# No MAILTO: the journal at priority err, no mail.
stub sendmail 'cat >"'"$work"'/mail"'
setting "MAILTO="
run_report
expect_status 0 "no MAILTO"
[ ! -e "$work/mail" ] || fail "no MAILTO: a mail went out"
expect_text "$work/logger.out" "-t fendlow-nightly -p user.err" "no MAILTO"
expect_text "$work/logger.out" "    Warnung: Rechte, Besitzer und Gruppe von x lassen sich nicht auf y übertragen" "no MAILTO"

# No sendmail at all (where the machine itself has none).
setting "MAILTO=sysop@example.org"
rm -f "$work/bin/sendmail"
if ! PATH=$PATH:/usr/sbin:/usr/lib command -v sendmail >/dev/null; then
  run_report
  expect_status 0 "no sendmail"
  expect_text "$work/logger.out" "-t fendlow-nightly -p user.err" "no sendmail"
fi

# A wrong command line.
status=0
bash "$report" >/dev/null 2>&1 || status=$?
expect_status 2 "no unit"
done_testing
