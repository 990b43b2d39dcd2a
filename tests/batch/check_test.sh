#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fendlow-nightly --check: one line per check, status 0 only when every one
# passes, and nothing changed in the directories (the programs' options
# are tried in a scratch directory of their own).
# Usage: check_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW
. "$(dirname "$0")/support.sh"

# listing: every file below the night's directories with its size and
# modification time, and its contents' checksum.
listing() {
  (cd "$work/night" && find . -type f -printf '%p %s %T@\n' | LC_ALL=C sort && find . -type f -exec md5sum {} + | LC_ALL=C sort)
}

# The mailer's verification of an address: nosuch@... is unknown.
stub sendmail 'case "$*" in
"-bv -- "*nosuch*) echo "nosuch@box.example is undeliverable: Unrouteable address"; exit 2 ;;
"-bv -- "*) echo "$3 <-- ok"; exit 0 ;;
esac
exit 64'

# All well: the settings of a sysop with every option that has a file.
fresh
cp "$top/examples/extern.cfg" "$db/extern.cfg"
printf 'de.comp.*\n' >"$db/skellan.grp"
setting "FENDLOW_OPTIONS=\"-N -f -F i -E $db/extern.cfg\"" "METRICS_DIR=$metrics" "REBUILD_WEEKDAY=7"
day 1
night
day 1
listing >"$work/before"
night --check
expect_status 0 "all well"
for line in "ok      Einstellungen: $FENDLOW_DEFAULTS" \
            "ok      DB_DIR=$db: $(id -un) kann dort anlegen, umbenennen und löschen" \
            "ok      OUT_DIR=$out: $(id -un) kann dort anlegen, umbenennen und löschen" \
            "ok      BATCH_LOG=$batch_log: $(id -un) kann anhängen" \
            "ok      -E $db/extern.cfg: lesbar" \
            "ok      -F i: $db/skellan.grp ist lesbar" \
            "ok      FENDLOW_OPTIONS=\"-N -f -F i -E $db/extern.cfg\": ein Probelauf von fendlow gelingt" \
            "ok      reorgfendlow -t 14 -f 14 -s -r: ein Probelauf gelingt" \
            "ok      METRICS_DIR=$metrics: $(id -un) kann dort anlegen, umbenennen und löschen" \
            "ok      $db/fendlow.gdb: $(id -un) kann die Datenbank lesen und schreiben" \
            "ok      $db/skellan.gdb: $(id -un) kann die Datenbank lesen und schreiben" \
            "ok      MAILTO=root: sendmail -bv nimmt die Adresse an"; do
  expect_line "$work/stdout" "$line" "all well"
done
expect_text "$work/stdout" "ok      freier Platz für DB_DIR und OUT_DIR: " "all well"
[ -z "$(grep -v -e '^ok      ' -e '^Hinweis ' "$work/stdout")" ] || fail "all well: other lines than ok"
[ ! -s "$work/stderr" ] || fail "all well: the check wrote on the error output"
listing | diff -u "$work/before" - || fail "all well: --check changed the directories"

# One fault each: status 1, and the line that names it.
# label | settings lines (; between them) | how the directory is prepared | the line
cases='a missing OUT_DIR|OUT_DIR=@OUT@x||FEHLER  OUT_DIR=@OUT@x gibt es nicht
a missing DB_DIR|DB_DIR=@DB@x||FEHLER  DB_DIR=@DB@x gibt es nicht
an option that fendlow refuses|FENDLOW_OPTIONS="-N -Z"||FEHLER  FENDLOW_OPTIONS="-N -Z": fendlow lehnt sie ab (Status 2: @FENDLOW@: illegal option -- Z)
an option value that fendlow refuses|FENDLOW_OPTIONS="-N -F"||FEHLER  FENDLOW_OPTIONS="-N -F": fendlow lehnt sie ab (Status 2: @FENDLOW@: option requires an argument -- F)
a missing extern.cfg|FENDLOW_OPTIONS="-E @DB@/missing.cfg"||FEHLER  -E @DB@/missing.cfg: @USER@ kann die Datei nicht lesen
a missing extern.cfg in the trial run|FENDLOW_OPTIONS="-E @DB@/missing.cfg"||FEHLER  FENDLOW_OPTIONS="-E @DB@/missing.cfg": ein Probelauf von fendlow meldet: Fehler beim Öffnen des extern.cfg
a missing group file|FENDLOW_OPTIONS="-F e"||FEHLER  -F e: @USER@ kann @DB@/skellan.grp nicht lesen
a faulty group file|FENDLOW_OPTIONS="-F e"|printf "a(\\n" >"$db/skellan.grp"|FEHLER  FENDLOW_OPTIONS="-F e": ein Probelauf von fendlow meldet: Regular Expression Fehler Unmatched ( or \(
days that reorgfendlow refuses|CRC_DAYS=-3||FEHLER  reorgfendlow -t 14 -f -3 -s: reorgfendlow lehnt die Optionen ab (Status 2: @REORGFENDLOW@: -f erwartet eine ganze Zahl von Tagen (0 oder mehr), nicht "-3")
days that the batch refuses|CRC_DAYS=-3||FEHLER  Einstellungen: CRC_DAYS=-3 ist keine ganze Zahl (0 oder mehr)
a settings file that does not parse|ID_DAYS=(||FEHLER  Einstellungen: @DEFAULTS@ ist fehlerhaft: 
a missing METRICS_DIR|METRICS_DIR=@DB@/metrics||FEHLER  METRICS_DIR=@DB@/metrics gibt es nicht
an OUT_DIR under /etc|OUT_DIR=/etc/fendlow-check-none||Hinweis OUT_DIR=/etc/fendlow-check-none liegt unter /etc, das fendlow-nightly.service nur lesen kann (ProtectSystem)
a block size the programs do not take|export FENDLOW_BLOCK_SIZE=1000||FEHLER  FENDLOW_BLOCK_SIZE=1000 ist keine Zweierpotenz von 1024 bis 65536: die Programme warnen bei jedem Lauf, neue Datenbanken erhielten Blöcke von 1024 Bytes
an address the mailer does not know|MAILTO=nosuch||FEHLER  MAILTO=nosuch: sendmail -bv lehnt ab: nosuch@box.example is undeliverable: Unrouteable address
a database that is a directory||mkdir "$db/skellan.gdb"|FEHLER  @DB@/skellan.gdb ist keine gewöhnliche Datei'
while IFS='|' read -r label lines prepare line; do
  fresh
  day 1
  for placeholder in OUT:"$out" DB:"$db" FENDLOW:"$fendlow" REORGFENDLOW:"$reorgfendlow" USER:"$(id -un)" \
                     DEFAULTS:"$FENDLOW_DEFAULTS"; do
    lines=${lines//@${placeholder%%:*}@/${placeholder#*:}}
    line=${line//@${placeholder%%:*}@/${placeholder#*:}}
  done
  IFS=';' read -r -a words <<<"$lines"
  setting "${words[@]}"
  eval "$prepare"
  listing >"$work/before"
  night --check
  expect_status 1 "$label"
  grep -qF -- "$line" "$work/stdout" || { fail "$label: no line $line"; show_output; }
  listing | diff -u "$work/before" - || fail "$label: --check changed the directories"
done <<<"$cases"

# A block size the programs do not take is its own fault, not the options'.
fresh
day 1
setting "export FENDLOW_BLOCK_SIZE=3000"
night --check
expect_line "$work/stdout" 'ok      FENDLOW_OPTIONS="-N": ein Probelauf von fendlow gelingt' "a bad block size"
expect_no_text "$work/stdout" 'FEHLER  FENDLOW_OPTIONS' "a bad block size"
expect_no_text "$work/stdout" 'FEHLER  reorgfendlow' "a bad block size"
# One set but not exported never reaches the programs.
fresh
setting "FENDLOW_BLOCK_SIZE=8192"
night --check
expect_status 0 "a block size not exported"
expect_line "$work/stdout" "Hinweis FENDLOW_BLOCK_SIZE=8192 ist nicht exportiert, die Programme sehen es nicht (export FENDLOW_BLOCK_SIZE=...)" "a block size not exported"

# An outfile the batch's user may not read.
if [ "$(id -u)" -eq 0 ]; then
  fresh
  day 1
  chown -R nobody "$db" "$work/night/log"
  chmod 2777 "$out"
  chown daemon "$out/outfile.txt"
  chmod 0600 "$out/outfile.txt"
  status=0
  as_user nobody "$nightly" --check >"$work/stdout" 2>"$work/stderr" || status=$?
  expect_status 1 "an outfile of another user"
  expect_text "$work/stdout" "FEHLER  nobody darf $out/outfile.txt nicht lesen" "an outfile of another user"

  # Maintenance as root: a rebuild or a conversion by root leaves a
  # database of root's, 0644, which the batch's user cannot write (so
  # did an earlier release); a log of root's, the same; a
  # database directory of another user's; one whose sticky bit keeps the
  # databases of another user from being replaced.
  for kind in "root's database" "root's log" "a directory of another user" "a sticky directory"; do
    fresh
    day 1
    night
    chown -R nobody "$db" "$out" "$work/night/log"
    case $kind in
    "root's database")
      chown root:root "$db/fendlow.gdb"
      chmod 0644 "$db/fendlow.gdb"
      line="FEHLER  nobody kann $db/fendlow.gdb nicht zum Lesen und Schreiben öffnen: Permission denied (root:root 644)" ;;
    "root's log")
      # made before the programs gave a log they make to the databases' owner
      chown root:root "$db/rfendlow.log"
      chmod 0644 "$db/rfendlow.log"
      line="FEHLER  nobody kann das Logfile $db/rfendlow.log nicht schreiben: Permission denied (root:root 644)" ;;
    "a directory of another user")
      chown daemon "$db"
      line="FEHLER  nobody darf in DB_DIR=$db keine Dateien anlegen, umbenennen und löschen" ;;
    *)
      chown root "$db"
      chmod 1777 "$db"
      chown daemon "$db/fendlow.gdb"
      chmod 0666 "$db/fendlow.gdb"
      line="FEHLER  nobody darf $db/fendlow.gdb nicht ersetzen (reorgfendlow -r, morlune): DB_DIR=$db hat das Sticky-Bit, und die Datenbank gehört daemon" ;;
    esac
    listing >"$work/before"
    status=0
    as_user nobody "$nightly" --check >"$work/stdout" 2>"$work/stderr" || status=$?
    expect_status 1 "$kind"
    expect_line "$work/stdout" "$line" "$kind"
    listing | diff -u "$work/before" - || fail "$kind: --check changed the directories"
  done
fi
# The room: the backup of the night before (kept from one night to the
# next, also under -k) goes before the night needs the room, so the check
# counts it as free, as fendlow does.
room_needed() {
  night --check
  sed -n 's/^.*freier Platz für .*OUT_DIR: .*nötig[: sind]* \([0-9]*\) MB.*$/\1/p' "$work/stdout"
}
fresh
head -c $((30 * 1024 * 1024)) /dev/zero | tr '\0' 'x' >"$out/outfile.txt"
without=$(room_needed)
cp "$out/outfile.txt" "$out/outfile.fdl"
with=$(room_needed)
if [ -z "$without" ] || [ -z "$with" ] || [ "$with" -gt $((without - 29)) ]; then
  fail "room: needed $with MB with a backup of 30 MB, $without MB without"
fi
done_testing
