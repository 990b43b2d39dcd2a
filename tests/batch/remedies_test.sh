#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's remedies for the outfile's side, followed as written: after
# each, the next night sends every message once, in its order.
#  - A marker that no record names, with the backup and a further input of
#    an unfinished night of an earlier release beside it: refused; the
#    README's command puts their messages in front of the outfile.
#  - The record carries an unfinished night of another outfile: refused; a
#    run over that outfile first, then this one.
#  - A backup that the user of the run may not read: refused before
#    anything changes; read permission for the group, then the night.
# Usage: remedies_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW
. "$(dirname "$0")/support.sh"

# messages FIRST COUNT: the gateway's messages #A<FIRST>@BOX ...
messages() {
  local n
  for ((n = $1; n < $1 + $2; n++)); do
    printf '#A%d@BOX\r\nGde.test\r\nIm%d@example.com\r\n:text\r\n' "$n" "$n"
  done
}
# ids FILE: the Maus IDs of the file's messages, one a line.
ids() {
  LC_ALL=C sed -n 's/^#\([^\r]*\)\r$/\1/p' "$1"
}
linker() {
  status=0
  "$fendlow" -d "$db" -i "$1" -N >/dev/null 2>&1 || status=$?
}
log_has() {
  LC_ALL=C grep -aqF -- "$1" "$db/fendlow.log" || { fail "$2: no \"$1\" in fendlow.log"; sed 's/^/    /' "$db/fendlow.log" >&2; }
}

# ---- A leftover of an earlier release ----------------------------------------
fresh
messages 0 5 >"$out/outfile.fdl"
messages 5 3 >"$out/outfile.fdl.1"
messages 8 2 >"$out/outfile.txt"
printf '#A0@BOX\r\nGde.' >"$out/outfile.txt.tmp"
linker "$out"
[ "$status" -eq 2 ] || fail "leftover: status $status, not 2"
log_has "die kein Lauf angelegt hat: bitte pr" "leftover"
# The README's command, as written there (the spool's directory replaced).
(cd "$out" && cat outfile.fdl outfile.fdl.[0-9]* outfile.txt > outfile.new 2>/dev/null; mv outfile.new outfile.txt && rm outfile.fdl outfile.fdl.[0-9]* outfile.txt.tmp)
linker "$out"
[ "$status" -eq 0 ] || fail "leftover: the night after the remedy: status $status"
[ "$(ids "$out/outfile.txt")" = "$(messages 0 10 | tr -d '\r' | sed -n 's/^#//p')" ] \
  || fail "leftover: not every message once, in order: $(ids "$out/outfile.txt" | tr '\n' ' ')"

# ---- An unfinished night of another outfile ----------------------------------
fresh
mkdir -p "$work/night/other"
messages 0 5 >"$work/night/other/outfile.txt"
messages 100 5 >"$out/outfile.txt"
(with_shim FENDLOW_FAULT=kill:outfile.txt.tmp:1 "$fendlow" -d "$db" -i "$work/night/other" -N; :) >/dev/null 2>&1
messages 5 2 >"$work/night/other/outfile.txt"  # the gateway writes on
linker "$out"
[ "$status" -eq 2 ] || fail "another outfile: status $status, not 2"
log_has "ist nicht abgeschlossen: bitte zuerst fendlow mit diesem Outfile laufen lassen, Abbruch" "another outfile"
linker "$work/night/other"
[ "$status" -eq 0 ] || fail "another outfile: the run over that outfile: status $status"
linker "$out"
[ "$status" -eq 0 ] || fail "another outfile: the run over this outfile: status $status"
[ "$(ids "$work/night/other/outfile.txt" | tr '\n' ' ')" = "A0@BOX A1@BOX A2@BOX A3@BOX A4@BOX A5@BOX A6@BOX " ] \
  || fail "another outfile: $(ids "$work/night/other/outfile.txt" | tr '\n' ' ')"
[ "$(ids "$out/outfile.txt" | wc -l)" -eq 5 ] || fail "another outfile: this outfile lost messages"

# ---- A backup the run may not read -------------------------------------------
if [ "$(id -u)" -ne 0 ] || ! id news >/dev/null 2>&1; then
  echo "(the case of an unreadable backup needs root and a user news: left out)"
else
  fresh
  chown -R news:news "$db"
  chown root:news "$out"
  chmod 775 "$out"
  messages 0 5 >"$out/outfile.txt"
  chown news:news "$out/outfile.txt"
  (as_user news env LD_PRELOAD="$FENDLOW_TEST_SHIM" ASAN_OPTIONS=verify_asan_link_order=0 \
    FENDLOW_FAULT=kill:outfile.txt.tmp:1 "$fendlow" -d "$db" -i "$out" -N; :) >/dev/null 2>&1
  messages 5 2 >"$out/outfile.txt"
  chown root:root "$out/outfile.fdl"
  chmod 600 "$out/outfile.fdl"
  status=0
  as_user news "$fendlow" -d "$db" -i "$out" -N >/dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "unreadable backup: status $status, not 2"
  log_has "nicht lesen: die Datei braucht Leserecht f" "unreadable backup"
  [ -e "$out/outfile.txt" ] && [ -e "$out/outfile.fdl" ] || fail "unreadable backup: a file was moved"
  # The README's remedy: read permission for the batch's group.
  chgrp news "$out/outfile.fdl"
  chmod g+r "$out/outfile.fdl"
  status=0
  as_user news "$fendlow" -d "$db" -i "$out" -N >/dev/null 2>&1 || status=$?
  [ "$status" -eq 0 ] || { fail "unreadable backup: after the remedy: status $status"; sed 's/^/    /' "$db/fendlow.log" >&2; }
  [ "$(ids "$out/outfile.txt" | tr '\n' ' ')" = "A0@BOX A1@BOX A2@BOX A3@BOX A4@BOX A5@BOX A6@BOX " ] \
    || fail "unreadable backup: $(ids "$out/outfile.txt" | tr '\n' ' ')"
fi
done_testing
