#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The report of a night that went wrong, installed as
# /usr/libexec/fendlow/nightly-report and started by systemd through
# fendlow-nightly-report@.service, the OnFailure= unit of
# fendlow-nightly.service: a failed night, or one whose logs hold lines that
# the batch reports (see fendlow-nightly(8)).
#
# It takes what that run of the unit wrote into the journal (the batch's
# report, its last REPORT_TAIL lines) and mails it to MAILTO of
# /etc/default/fendlow through sendmail, where one is installed, as cron
# mails what a job prints.  Without sendmail, without MAILTO, or when
# sendmail fails, it writes the report into the journal once more, at
# priority err, so that `journalctl -p err` shows it.
#
# The mail is delivered while this runs (sendmail -odi): a delivery left to
# the background would end with the unit's processes, and one left in the
# queue would wait for the mailer's next queue run.  A local delivery runs
# inside the unit's sandbox, which is why that one leaves the home
# directories alone (fendlow-nightly-report@.service).
#
# UNIT "test" (fendlow-nightly --test-report, or the unit
# fendlow-nightly-report@test.service) sends a test report the same way,
# with the last night of fendlow-nightly.service.
# Usage: nightly-report UNIT
set -u
if [ $# -ne 1 ]; then
  echo "Aufruf: ${0##*/} UNIT" >&2
  exit 2
fi
unit=$1
test_report=
if [ "$unit" = test ]; then
  test_report=1
  unit=fendlow-nightly.service
fi
settings=${FENDLOW_DEFAULTS:-/etc/default/fendlow}
if [ -r "$settings" ]; then
  # shellcheck source=/dev/null
  . "$settings"
fi
# Who gets the report; empty: the journal only.
: "${MAILTO=root}"
# The lines of the run that the report holds.
: "${REPORT_TAIL:=100}"

property() {
  systemctl show --property="$1" --value -- "$unit" 2>/dev/null
}
invocation=$(property InvocationID)
result=$(property Result)
status=$(property ExecMainStatus)
host=$(uname -n)

# What the run's processes wrote (the batch's report, its summary lines).
lines() {
  if ! command -v journalctl >/dev/null; then
    echo "(kein Journal auf $host)"
  elif [ -n "$invocation" ]; then
    journalctl --no-pager --quiet --output=short-iso _SYSTEMD_INVOCATION_ID="$invocation"
  else
    journalctl --no-pager --quiet --output=short-iso --unit="$unit" --lines="$REPORT_TAIL"
  fi 2>&1 | tail -n "$REPORT_TAIL"
}

report() {
  if [ -n "$test_report" ]; then
    echo "Ein Probebericht (fendlow-nightly --test-report): so kommt der Bericht einer"
    echo "fehlgeschlagenen Nacht von $unit auf $host an."
    echo "Die letzte Nacht endete mit Result=${result:-?}, Status ${status:-?}."
  else
    echo "$unit auf $host endete mit Result=${result:-?}, Status ${status:-?}."
  fi
  echo
  lines
  echo
  echo "Mehr: journalctl -u $unit; das Batch-Log (BATCH_LOG, /var/log/fendlow/nightly.log)."
}

to_journal() {
  report | logger -t fendlow-nightly -p user.err 2>/dev/null
}

sendmail=$(PATH=$PATH:/usr/sbin:/usr/lib command -v sendmail)
if [ -z "$MAILTO" ] || [ -z "$sendmail" ]; then
  to_journal
  exit 0
fi
{
  echo "To: $MAILTO"
  echo "Subject: ${test_report:+Test report: }$unit on $host: ${result:-?}, status ${status:-?}"
  echo "MIME-Version: 1.0"
  echo "Content-Type: text/plain; charset=UTF-8"
  echo "Content-Transfer-Encoding: 8bit"
  echo
  report
} | "$sendmail" -t -oi -odi
mailed=("${PIPESTATUS[@]}")
if [ "${mailed[1]}" -ne 0 ]; then
  echo "sendmail endete mit Status ${mailed[1]}; der Bericht steht im Journal" >&2
  to_journal
  exit 1
fi
exit 0
