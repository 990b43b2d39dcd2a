#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Nightly batch of a Usenet-to-MausNet gateway host.
#
# Threads the outfile that the gateway has written for MausNet (fendlow),
# then removes old records from the databases (reorgfendlow -s, which does
# its work at most once a day, so the script may just as well run after
# every run of the gateway).  Copy it, set the paths below, and call it from
# cron after the gateway, as the user that owns the gateway's files, e.g. in
# /etc/cron.d/fendlow:
#
#   30 2 * * *  news  /usr/local/sbin/fendlow-nightly
#
# Each program replaces its own run log in DB_DIR on every run.  The script
# appends a copy of each, with its umlauts turned into UTF-8, to BATCH_LOG;
# keeping that file short is left to the system's logrotate.  Cron mails
# whatever the script prints: nothing, unless something failed.
#
# Exit status: 0, or the status of the program that failed (see
# fendlow(1), reorgfendlow(1) and "Operations" in the README).
#
# Every setting can also be given in the environment, e.g.
#   DB_DIR=/srv/fendlow OUT_DIR=/srv/gateway/out ./nightly.sh
set -u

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
: "${REBUILD_WEEKDAY:=7}"
# The MausNet domain suffix, if it is not .MAUS.DE:
# export FENDLOW_MAUS_DOMAIN=.MAUS.DE
# -------------------------------------------------------------------------

mkdir -p "$DB_DIR" "$(dirname "$BATCH_LOG")" || exit 1

# Only one batch at a time: the databases allow one writer, and a second
# linker on the same outfile would find it moved away.
exec 9>"$DB_DIR/nightly.lock" || exit 1
if ! flock -n 9; then
  echo "nightly.sh: another batch is still running in $DB_DIR" >&2
  exit 1
fi

# Appends the run log $1 of DB_DIR to BATCH_LOG, readable on a UTF-8
# terminal (the programs write ä as the byte 0x84, and so on).
keep_log() {
  local log="$DB_DIR/$1"
  [ -f "$log" ] || return 0
  {
    printf '==== %s  %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1"
    LC_ALL=C sed -e 's/\x84/ä/g; s/\x94/ö/g; s/\x81/ü/g' \
                 -e 's/\x8e/Ä/g; s/\x99/Ö/g; s/\x9a/Ü/g; s/\x9e/ß/g' \
                 -e 's/\r$//' "$log"
  } >>"$BATCH_LOG"
}

# 1. The linker, if the gateway has left an outfile.
if [ -e "$OUT_DIR/outfile.txt" ]; then
  # shellcheck disable=SC2086  # FENDLOW_OPTIONS holds several words
  "$FENDLOW" -d "$DB_DIR" -i "$OUT_DIR" $FENDLOW_OPTIONS
  status=$?
  keep_log fendlow.log
  if [ "$status" -ne 0 ]; then
    echo "nightly.sh: fendlow ended with status $status; see $DB_DIR/fendlow.log" >&2
    exit "$status"
  fi
fi

# 2. The reorganiser, at most once a day (-s); a rebuild once a week.
if [ -x "$REORGFENDLOW" ]; then
  reorg_options=(-t "$ID_DAYS" -f "$CRC_DAYS" -s)
  if [ -n "$REBUILD_WEEKDAY" ] && [ "$(date +%u)" = "$REBUILD_WEEKDAY" ]; then
    reorg_options+=(-r)
  fi
  "$REORGFENDLOW" -d "$DB_DIR" "${reorg_options[@]}"
  status=$?
  keep_log rfendlow.log
  if [ "$status" -ne 0 ]; then
    echo "nightly.sh: reorgfendlow ended with status $status; see $DB_DIR/rfendlow.log" >&2
    exit "$status"
  fi
fi
exit 0
