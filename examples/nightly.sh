#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Nightly batch of a Usenet-to-MausNet gateway host, installed by the
# package as /usr/sbin/fendlow-nightly (see fendlow-nightly(8)).
#
# Threads the outfile that the gateway has written for MausNet (fendlow),
# then removes old records from the databases (reorgfendlow -s, which does
# its work at most once a day, so the batch may just as well run after
# every run of the gateway).  The package runs it as the user news from
# the timer fendlow-nightly.timer, once that is enabled; from cron, e.g. in
# /etc/cron.d/fendlow:
#
#   30 2 * * *  news  /usr/sbin/fendlow-nightly
#
# Each program replaces its own run log in DB_DIR on every run.  The batch
# appends a copy of each log written in this run, with its umlauts turned
# into UTF-8, to BATCH_LOG (logrotate keeps that file short).  It prints
# nothing unless something failed: then which program, its exit status and
# the last lines of the log it wrote in this run.
#
# Exit status: 0, or the status of the program that failed (see
# fendlow(1), reorgfendlow(1)); 1 if the batch itself could not start.
#
# The settings below are read from /etc/default/fendlow (another file:
# FENDLOW_DEFAULTS=path); what that file leaves unset comes from the
# environment, else from the defaults here, e.g.
#   DB_DIR=/srv/fendlow OUT_DIR=/srv/gateway/out fendlow-nightly
set -u
me=${0##*/}

settings=${FENDLOW_DEFAULTS:-/etc/default/fendlow}
if [ -r "$settings" ]; then
  # shellcheck source=/dev/null
  . "$settings" || exit 1
fi

# ---- Settings ----------------------------------------------------------
# The databases fendlow.gdb and skellan.gdb, the group file skellan.grp and
# the run logs of the programs.
: "${DB_DIR:=/var/lib/fendlow}"
# The directory in which the gateway leaves outfile.txt.
: "${OUT_DIR:=/var/spool/gateway/out}"
# The copies of the run logs, one section per program and run.
: "${BATCH_LOG:=/var/log/fendlow/nightly.log}"
# The programs.
: "${FENDLOW:=/usr/bin/fendlow}"
: "${REORGFENDLOW:=/usr/bin/reorgfendlow}"
# Further options of the linker, such as -f or "-F i" for the CRC database of
# the FidoNet side and "-E /etc/gateway/extern.cfg" for the umlaut setting.
: "${FENDLOW_OPTIONS:=-N}"
# Days that a Message-ID (ID_DAYS) and a CRC record (CRC_DAYS) are kept.
: "${ID_DAYS:=14}"
: "${CRC_DAYS:=14}"
# Day of the week (1 = Monday ... 7 = Sunday) on which the databases are
# rebuilt (-r), so that their files shrink; empty: never.
: "${REBUILD_WEEKDAY=7}"
# Lines of a failed program's run log that the batch prints.
: "${TAIL_LINES:=15}"
# -------------------------------------------------------------------------

mkdir -p "$DB_DIR" "$(dirname "$BATCH_LOG")" || exit 1

# Only one batch at a time: the databases allow one writer, and a second
# linker on the same outfile would find it moved away.
exec 9>"$DB_DIR/nightly.lock" || exit 1
if ! flock -n 9; then
  echo "$me: ein anderer Lauf arbeitet noch in $DB_DIR" >&2
  exit 1
fi

# The programs write ä as the byte 0x84, and so on; mail and terminals
# want UTF-8.
to_utf8() {
  LC_ALL=C sed -e 's/\x84/ä/g; s/\x94/ö/g; s/\x81/ü/g' \
               -e 's/\x8e/Ä/g; s/\x99/Ö/g; s/\x9a/Ü/g; s/\x9e/ß/g' \
               -e 's/\r$//' "$1"
}

note() {
  printf '==== %s  %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" >>"$BATCH_LOG"
}

# What tells one version of a file from the next: inode, size and the
# modification time to the nanosecond ("-" while there is none).
signature() {
  stat -c '%i %s %y' -- "$1" 2>/dev/null || echo -
}

# run NAME LOG COMMAND...: runs a program whose run log is DB_DIR/LOG.  A log
# that the program wrote in this run goes into the batch log; after a
# failure the batch says which program failed, with which status, and shows
# the end of that log, or says that the program wrote none.
run() {
  local name=$1 log=$DB_DIR/$2 before status
  shift 2
  before=$(signature "$log")
  "$@"
  status=$?
  if [ "$(signature "$log")" != "$before" ]; then
    note "$(basename "$log")"
    to_utf8 "$log" >>"$BATCH_LOG"
    if [ "$status" -ne 0 ]; then
      echo "$me: $name endete mit Status $status; die letzten Zeilen von $log:" >&2
      to_utf8 "$log" | tail -n "$TAIL_LINES" | sed 's/^/    /' >&2
    fi
  elif [ "$status" -ne 0 ]; then
    echo "$me: $name endete mit Status $status und schrieb kein Logfile;" \
         "seine Meldungen stehen oben" >&2
  fi
  if [ "$status" -ne 0 ]; then
    exit "$status"
  fi
}

# 1. The linker, if the gateway has left an outfile, or a killed run has left
# its new outfile outfile.txt.tmp: with the messages in the backup and no
# outfile.txt, the linker puts the backup back and threads them; were the
# linker left out until the gateway writes again, that run would refuse.
if [ -e "$OUT_DIR/outfile.txt" ] || [ -e "$OUT_DIR/outfile.txt.tmp" ]; then
  # shellcheck disable=SC2086  # FENDLOW_OPTIONS holds several words
  run fendlow fendlow.log "$FENDLOW" -d "$DB_DIR" -i "$OUT_DIR" $FENDLOW_OPTIONS
fi

# 2. The reorganiser, at most once a day (-s); a rebuild once a week.  Until
# the linker has made the ID database there is nothing to expire.
if [ ! -x "$REORGFENDLOW" ]; then
  exit 0
fi
if [ ! -e "$DB_DIR/fendlow.gdb" ]; then
  note "reorgfendlow nicht gestartet: noch keine $DB_DIR/fendlow.gdb"
  exit 0
fi
reorg_options=(-t "$ID_DAYS" -f "$CRC_DAYS" -s)
if [ -n "$REBUILD_WEEKDAY" ] && [ "$(date +%u)" = "$REBUILD_WEEKDAY" ]; then
  reorg_options+=(-r)
fi
run reorgfendlow rfendlow.log "$REORGFENDLOW" -d "$DB_DIR" "${reorg_options[@]}"
exit 0
