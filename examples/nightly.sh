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
# into UTF-8, and each program's exit status to BATCH_LOG (logrotate keeps
# that file short).  A good night prints nothing: every line of a run log
# that a good night does not write (a warning, a recovery, a run that the
# last one left unfinished, anything unknown) is printed on the error
# output in UTF-8, and so is every failure: which program, its exit status
# and the last lines of the log it wrote in this run.  One summary line
# per program goes to syslog (the journal) with the tag fendlow, and the
# figures go to METRICS_DIR/fendlow.prom for the node exporter.
#
#   fendlow-nightly            the night
#   fendlow-nightly --check    checks the settings and directories, changing nothing
#   fendlow-nightly --test-report   sends a report the way a failed night's goes
#   fendlow-nightly --help     the usage;  --version  the version
#
# Exit status: 0 after a good night; 1 when the batch could not do its work
# (its settings, a directory, the lock: one line says why); 2, the status
# of a program that failed (see fendlow(1), reorgfendlow(1)), also for a
# usage error of the batch itself; 3 when the programs ended well but the
# batch reports lines of their logs; 128 + the number of the signal that
# stopped it (143 for SIGTERM); --check: 0 when every check passed, else 1;
# --test-report: 0 when the report went out, else 1.  A night refused
# before the lock leaves its line in BATCH_LOG and its status in
# fendlow.prom all the same.
#
# The settings below are read from /etc/default/fendlow (another file:
# FENDLOW_DEFAULTS=path); what that file leaves unset comes from the
# environment, else from the defaults here, e.g.
#   DB_DIR=/srv/fendlow OUT_DIR=/srv/gateway/out fendlow-nightly
set -u
me=${0##*/}
version='@PROJECT_VERSION@ @FENDLOW_RELEASE_DAY@'
settings=${FENDLOW_DEFAULTS:-/etc/default/fendlow}

usage() {
  cat <<EOF
Aufruf: $me [--check | --test-report | --help | --version]
       $me --aside-diff DATEI | --aside-take DATEI
  ohne Option   die Nacht: fendlow über das Outfile in OUT_DIR, dann reorgfendlow -s
  --check       prüft Einstellungen, Verzeichnisse und Optionen, ohne etwas zu ändern
  --test-report schickt einen Probebericht auf dem Weg des Berichts einer fehlgeschlagenen Nacht
  --aside-diff DATEI  zeigt die Einträge der beiseitegelegten Sicherungskopie DATEI, die ihrer Datenbank fehlen
  --aside-take DATEI  übernimmt diese Einträge in die Datenbank
  --help        diese Hilfe
  --version     die Version
Die Einstellungen stehen in $settings; siehe fendlow-nightly(8).
EOF
}

mode=night
# --aside-diff FILE, --aside-take FILE: a snapshot set aside (aside below).
aside_file=
if [ $# -eq 2 ] && [[ $1 == --aside-diff || $1 == --aside-take ]]; then
  mode=${1#--}
  aside_file=$2
  set --
fi
if [ $# -gt 1 ]; then
  usage >&2
  exit 2
elif [ $# -eq 1 ]; then
  case $1 in
  --help) usage; exit 0 ;;
  --version) echo "$me $version"; exit 0 ;;
  --check) mode=check ;;
  --test-report) mode=test_report ;;
  *) usage >&2; exit 2 ;;
  esac
fi

# The settings file is shell: one that does not parse is named with the
# shell's reason, and the batch goes no further.
settings_error=
if [ -e "$settings" ]; then
  if [ ! -r "$settings" ]; then
    settings_error="$settings ist nicht lesbar"
  elif ! settings_error=$(bash -n "$settings" 2>&1); then
    settings_error="$settings ist fehlerhaft: $(head -n 1 <<<"$settings_error")"
  else
    settings_error=
    # shellcheck source=/dev/null
    . "$settings" || settings_error="$settings endet mit Status $?"
  fi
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
# Lines of a failed program's run log that the batch prints, and at most
# how many other lines of a log it reports.
: "${TAIL_LINES:=15}"
: "${REPORT_LINES:=40}"
# The directory of the node exporter's textfile collector that gets
# fendlow.prom; empty: none.  Unset, the node exporter's directory where it
# exists.
if [ -z "${METRICS_DIR+set}" ] && [ -d /var/lib/prometheus/node-exporter ]; then
  METRICS_DIR=/var/lib/prometheus/node-exporter
fi
: "${METRICS_DIR:=}"
# Who gets the report of a failed night of fendlow-nightly.service; empty:
# the journal.  The report unit reads it from the settings file too.
: "${MAILTO=root}"
# The report unit's program, which --test-report runs where systemd does not.
: "${NIGHTLY_REPORT:=/usr/libexec/fendlow/nightly-report}"
# The helper that compares a snapshot set aside with its database.
: "${FENDLOW_ASIDE:=/usr/libexec/fendlow/fendlow-aside}"
# -------------------------------------------------------------------------

user=$(id -un)
tmp=
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  if [ -n "$tmp" ]; then
    rm -rf "$tmp"
  fi
}
trap cleanup EXIT
tmp=$(mktemp -d "${TMPDIR:-/tmp}/fendlow-nightly.XXXXXX") || exit 1

# ---- Text ----------------------------------------------------------------
# The programs write ä as the byte 0x84, and so on; mail, terminals and the
# journal want UTF-8.  Any other byte above 0x7f (in a Message-ID, say)
# becomes "?", so that what the batch passes on is always valid UTF-8.
to_utf8() {
  LC_ALL=C sed -e 's/[\x80\x82\x83\x85-\x8d\x8f-\x93\x95-\x98\x9b-\x9d\x9f-\xff]/?/g' \
               -e 's/\x84/ä/g; s/\x94/ö/g; s/\x81/ü/g' \
               -e 's/\x8e/Ä/g; s/\x99/Ö/g; s/\x9a/Ü/g; s/\x9e/ß/g' \
               -e 's/\r$//' "$@"
}

# FILE INDENT: the file in UTF-8, each line behind INDENT.
indented() {
  to_utf8 "$1" | sed "s/^/$2/"
}

note() {
  printf '==== %s  %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" >>"$BATCH_LOG"
}

# The batch's own failure: one line on the error output and in the batch
# log (where it can be written), and the status.
fail() {
  local status=$1
  shift
  echo "$me: $*" >&2
  note "$me: $*" 2>/dev/null
  finish "$status"
}

# ---- The linker's options ---------------------------------------------------
# The words of FENDLOW_OPTIONS as fendlow scans them: debug_level (-x, as the
# program holds it, a signed byte), extern_cfg (-E), group_filter (-F), and
# a text for a -d or an -i, which the batch gives itself.
debug_level=0
extern_cfg=
group_filter=
options_error=
scan_fendlow_options() {
  local -a words
  local word value
  read -r -a words <<<"$FENDLOW_OPTIONS"
  set -- "${words[@]}"
  while [ $# -gt 0 ]; do
    word=$1
    shift
    case $word in
    --) break ;;
    -[ixdFbBE])
      value=${1-}
      [ $# -gt 0 ] && shift
      case $word in
      -d | -i) options_error="FENDLOW_OPTIONS darf kein $word enthalten: DB_DIR und OUT_DIR gibt der Batch" ;;
      -x) debug_level=$(debug_level_of "$value") ;;
      -E) extern_cfg=$value ;;
      -F) group_filter=$value ;;
      esac
      ;;
    -?*) ;;
    *) break ;;
    esac
  done
}

# The value of -x as the linker reads it: leading blanks and a sign, the
# digits up to the first other character, taken modulo 256 as a signed byte.
debug_level_of() {
  local text=$1 sign=1 digits
  text=${text#"${text%%[! ]*}"}
  case $text in
  -*) sign=-1; text=${text#-} ;;
  +*) text=${text#+} ;;
  esac
  digits=${text%%[!0-9]*}
  digits=${digits:0:9}
  local level=$(( sign * 10#${digits:-0} % 256 ))
  if [ "$level" -gt 127 ]; then
    level=$((level - 256))
  elif [ "$level" -lt -128 ]; then
    level=$((level + 256))
  fi
  echo "$level"
}

# ---- The lines of a good night ---------------------------------------------
# good_lines PROGRAM: the lines (extended regular expressions over the log in
# UTF-8) that a good night writes into PROGRAM's run log.  Every other line
# is reported.
good_lines() {
  cat <<'EOF'
^$
^Startzeit: 
^Endzeit: 
^GDBM version 
^Databasepfad: 
EOF
  case $1 in
  fendlow)
    cat <<'EOF'
^Fendlow [0-9]+\.[0-9]+\.[0-9]+ [0-9]{2}\.[0-9]{2}\.[0-9]{2}$
^Outfilename: 
^Extern\.cfg: 
^Es wird kein Outfile generiert - Option -n$
^Die Datenbanken werden nicht aktualisiert - Option -o$
^DB-Puffer: [0-9]+( und [0-9]+)?$
^Während des Laufs ist ein neues .* entstanden: es wird als .* mitbearbeitet$
^IO-Puffer: (2 \* )?[0-9]+ Bytes$
^(--|\+-|\*-|#-|\?-|\?\?)
^ *-?[0-9]+ (Mitteilungen und|Usenet-RIDs gefunden\.|Usenet-MIDs und|CRCs gespeichert\.)$
^ *-?[0-9]+ (Verkettungen hergestellt,|davon aus der Usenet-Datenbank,|aus der CRC-Datenbank und)$
^ *-?[0-9]+ (aus MausNet-RIDs\.|fehlgeschlagen\.|schon verkettet\.)$
EOF
    # -x: every store and fetch, the group patterns; 2: every line read; 3:
    # every line written.
    if [ "$debug_level" -ne 0 ]; then
      cat <<'EOF'
^Speichere (MID|CRC) 
^(ID|CRC|ID-Dupe) gdbm_fetch\(
^Pattern: 
EOF
    fi
    if [ "$debug_level" -ge 2 ]; then
      echo '^<<'
    fi
    if [ "$debug_level" -ge 3 ]; then
      echo '^>>'
    fi
    ;;
  reorgfendlow)
    cat <<'EOF'
^ReorgFendlow [0-9]+\.[0-9]+\.[0-9]+ [0-9]{2}\.[0-9]{2}\.[0-9]{2}$
^Zeitlimits: [0-9]+ und [0-9]+ Tage$
^Reorgzeitraum: (jeden Tag|alle [0-9]+ Tage)$
^Datenbank (Fendlow|Skellan):$
^ *-?[0-9]+ Einträge (erhalten|gelöscht)$
^Reorganisation erfolgreich$
^Der Reorgzeitraum ist noch nicht abgelaufen\.$
^Nächster Reorg erst (morgen|in -?[0-9]+ Tagen), Abbruch\.$
EOF
    ;;
  esac
}

# problem_lines PROGRAM FILE: the lines of the log FILE (in UTF-8) that a good
# night of PROGRAM does not write, each behind its line number and a colon;
# a log that does not end with its end stamp adds a line that says so.
problem_lines() {
  good_lines "$1" >"$tmp/good"
  to_utf8 "$2" >"$tmp/log.utf8"
  LC_ALL=C grep -n -v -E -f "$tmp/good" "$tmp/log.utf8"
  if ! LC_ALL=C grep -v '^$' "$tmp/log.utf8" | tail -n 1 | grep -q '^Endzeit: '; then
    echo "0:(das Logfile endet ohne Endzeit: abgeschnitten, etwa bei voller Platte, oder der Lauf wurde getötet)"
  fi
}

# ---- Running a program -------------------------------------------------------
# A signal stops the night: the program that runs gets SIGTERM and ends as
# after any stop (its log says so), the batch records it and ends with 128 +
# the signal's number.
child=
stop_signal=
# shellcheck disable=SC2317  # called by the traps
on_signal() {
  stop_signal=$1
  if [ -z "$child" ]; then
    stopped
  fi
}
stopped() {
  local number
  number=$(kill -l "$stop_signal")
  note "$me: durch das Signal SIG$stop_signal abgebrochen" 2>/dev/null
  echo "$me: durch das Signal SIG$stop_signal abgebrochen" >&2
  finish $((128 + number))
}
for signal in TERM INT HUP; do
  # shellcheck disable=SC2064  # the signal's name is fixed here
  trap "on_signal $signal" "$signal"
done

# What tells one version of a file from the next: inode, size and the
# modification time to the nanosecond ("-" while there is none).
signature() {
  stat -c '%i %s %y' -- "$1" 2>/dev/null || echo -
}

# Microseconds since the epoch.
now_us() {
  echo "${EPOCHREALTIME/[.,]/}"
}

# The figures of each program's run, for the summary lines and fendlow.prom.
declare -A ran_status ran_duration ran_stamp ran_log
problems_reported=0

# record_state: the state that the programs' run record DB_DIR/fendlow.run
# names on its "state" line ("committed": a night that is complete, with
# finishing work left that the next run does), or nothing where there is no
# record or no such line.  The only place that reads the record; it takes
# whatever word stands there, so that a state this batch does not know is
# just not "committed".
record_state() {
  [ -r "$DB_DIR/fendlow.run" ] || return 0
  LC_ALL=C sed -n 's/^state \([^ ]*\).*$/\1/p' "$DB_DIR/fendlow.run" 2>/dev/null | head -n 1
}

# run NAME LOG COMMAND...: runs a program whose run log is DB_DIR/LOG.  A log
# that the program wrote in this run goes into the batch log with the
# program's exit status; the lines that a good night does not write, and
# after a failure the end of that log, go to the error output; so does what
# the program wrote there itself.  A failure ends the night with the
# program's status.
run() {
  local name=$1 log=$DB_DIR/$2 before status start
  shift 2
  before=$(signature "$log")
  start=$(now_us)
  # The shell's own note on a job that a signal ended ("line 336: 28831
  # Killed ...") goes nowhere: `jobs` takes it while the error output is
  # shut, and the batch says it in its own words below.
  {
    "$@" </dev/null >"$tmp/$name.out" 2>"$tmp/$name.err" &
    child=$!
    wait "$child"
    status=$?
    while [ "$status" -gt 128 ] && kill -0 "$child" 2>/dev/null; do
      if [ -n "$stop_signal" ]; then
        kill -TERM "$child" 2>/dev/null
      fi
      wait "$child"
      status=$?
    done
    jobs
  } >/dev/null 2>&1
  child=
  if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
    echo "$me: $name wurde durch das Signal SIG$(kill -l $((status - 128))) beendet (Status $status)" >&2
    note "$name wurde durch das Signal SIG$(kill -l $((status - 128))) beendet"
  fi
  ran_status[$name]=$status
  ran_duration[$name]=$(( $(now_us) - start ))
  ran_stamp[$name]=$(date +%s)
  ran_log[$name]=
  if [ "$(signature "$log")" != "$before" ] && [ -e "$log" ]; then
    ran_log[$name]=$log
    copy_log "$log" "$name" "$status"
    report_log "$name" "$log" "$status"
  else
    note "$name endete mit Status $status und schrieb kein Logfile"
    if [ "$status" -ne 0 ]; then
      echo "$me: $name endete mit Status $status und schrieb kein Logfile; seine Ausgaben:" >&2
      indented "$tmp/$name.err" '    ' >&2
      indented "$tmp/$name.out" '    ' >&2
    fi
  fi
  if [ -s "$tmp/$name.err" ] && { [ "$status" -eq 0 ] || [ -n "${ran_log[$name]}" ]; }; then
    echo "$me: $name schrieb auf die Fehlerausgabe:" >&2
    indented "$tmp/$name.err" '    ' >&2
    problems_reported=$((problems_reported + 1))
  fi
  if [ -n "$stop_signal" ]; then
    stopped
  fi
  if [ "$status" -ne 0 ] && [ -z "${keep_going:-}" ]; then
    finish "$status"
  fi
}

# copy_log LOG NAME STATUS: the log in UTF-8 into the batch log, with a line
# end after a last line that lacks one, then the program's exit status.
copy_log() {
  note "$(basename "$1")"
  if [ ! -s "$1" ]; then
    echo "(das Logfile ist leer)" >>"$BATCH_LOG"
  else
    to_utf8 "$1" >>"$BATCH_LOG"
    if [ -n "$(tail -c 1 "$1")" ]; then
      echo >>"$BATCH_LOG"
    fi
  fi
  note "$2 endete mit Status $3"
}

# report_log NAME LOG STATUS: what the batch prints about a log written in
# this run.  After a good run only the lines a good night does not write (at
# most REPORT_LINES of them); after a failure those above the end of the log,
# then its last TAIL_LINES lines.
report_log() {
  local name=$1 log=$2 status=$3 lines first_tail count
  if [ ! -s "$log" ]; then
    echo "$me: $name hinterließ ein leeres Logfile $log" >&2
    problems_reported=$((problems_reported + 1))
    return
  fi
  problem_lines "$name" "$log" >"$tmp/problems"
  if [ "$status" -ne 0 ]; then
    lines=$(wc -l <"$tmp/log.utf8")
    first_tail=$((lines - TAIL_LINES + 1))
    awk -F: -v first="$first_tail" '$1 > 0 && $1 < first' "$tmp/problems" >"$tmp/shown"
  else
    grep -v '^0:' "$tmp/problems" >"$tmp/shown"
  fi
  grep '^0:' "$tmp/problems" >>"$tmp/shown"
  count=$(wc -l <"$tmp/shown")
  if [ "$count" -gt 0 ]; then
    problems_reported=$((problems_reported + count))
    echo "$me: $name meldet in $log:" >&2
    head -n "$REPORT_LINES" "$tmp/shown" | cut -d: -f2- | sed 's/^/    /' >&2
    if [ "$count" -gt "$REPORT_LINES" ]; then
      echo "    ... und $((count - REPORT_LINES)) weitere Zeilen, siehe $BATCH_LOG" >&2
    fi
  fi
  if [ "$status" -ne 0 ]; then
    echo "$me: $name endete mit Status $status; die letzten Zeilen von $log:" >&2
    tail -n "$TAIL_LINES" "$tmp/log.utf8" | sed 's/^/    /' >&2
  fi
}

# ---- Figures -------------------------------------------------------------------
# linker_figures LOG: the statistics at the end of fendlow.log, one "name
# value" line each.
linker_figures() {
  to_utf8 "$1" | awk '
    function figure(name) { print name, $1 }
    /^ *-?[0-9]+ Mitteilungen und$/ { figure("messages") }
    /^ *-?[0-9]+ Usenet-RIDs gefunden\.$/ { figure("references") }
    /^ *-?[0-9]+ Usenet-MIDs und$/ { figure("ids_stored") }
    /^ *-?[0-9]+ CRCs gespeichert\.$/ { figure("crcs_stored") }
    /^ *-?[0-9]+ davon aus der Usenet-Datenbank,$/ { figure("chains_usenet_database") }
    /^ *-?[0-9]+ aus der CRC-Datenbank und$/ { figure("chains_crc_database") }
    /^ *-?[0-9]+ aus MausNet-RIDs\.$/ { figure("chains_mausnet_reference") }
    /^ *-?[0-9]+ Verkettungen hergestellt,$/ { figure("chains") }
    /^ *-?[0-9]+ fehlgeschlagen\.$/ { figure("chains_failed") }
    /^ *-?[0-9]+ schon verkettet\.$/ { figure("already_chained") }'
}

# reorg_figures LOG: per database of rfendlow.log "retained|expired DB value",
# or "due DB 0" for a pass that the period skipped.
reorg_figures() {
  to_utf8 "$1" | awk '
    /^Datenbank Fendlow:$/ { db = "fendlow.gdb" }
    /^Datenbank Skellan:$/ { db = "skellan.gdb" }
    db != "" && /^ *-?[0-9]+ Einträge erhalten$/ { print "retained", db, $1 }
    db != "" && /^ *-?[0-9]+ Einträge gelöscht$/ { print "expired", db, $1 }
    db != "" && /^Der Reorgzeitraum ist noch nicht abgelaufen\.$/ { print "due", db, 0 }'
}

# Seconds with three decimals of a count of microseconds.
seconds() {
  printf '%d.%03d' $(($1 / 1000000)) $(($1 % 1000000 / 1000))
}

declare -A metric
summaries=()

# set_metric NAME LABELS VALUE: one series of fendlow.prom; LABELS such as
# database="fendlow.gdb", or empty.
set_metric() {
  local series=$1
  if [ -n "$2" ]; then
    series+="{$2}"
  fi
  metric[$series]=$3
}

# committed NAME: whether the run of NAME tonight kept what it did, so that
# the figures of its log are those of the databases: it ended with status
# 0, or its log says that the night is complete but a recovery lost
# records of earlier nights.  A run that failed otherwise put everything
# back (or stopped short of its commit), and its figures tell of work that
# was not kept.
committed() {
  [ "${ran_status[$1]}" -eq 0 ] && return 0
  [ -n "${ran_log[$1]}" ] \
    && LC_ALL=C grep -aq '^Bei der Wiederherstellung einer Datenbank sind Eintr.ge verloren gegangen' "${ran_log[$1]}"
}

# The linker's summary line and figures.
linker_summary() {
  local -A f
  local name value
  local tail
  tail="$(seconds "${ran_duration[fendlow]}") s, Status ${ran_status[fendlow]}"
  if [ -n "${ran_log[fendlow]}" ] && ! committed fendlow; then
    summaries+=("fendlow: nichts übernommen, keine Statistik; $tail")
    return
  fi
  if [ -n "${ran_log[fendlow]}" ]; then
    while read -r name value; do
      f[$name]=$value
    done < <(linker_figures "${ran_log[fendlow]}")
  fi
  if [ -z "${f[messages]+set}" ]; then
    summaries+=("fendlow: keine Statistik; $tail")
    return
  fi
  local text="fendlow: ${f[messages]} Mitteilungen, ${f[chains]} Verkettungen"
  text+=" (${f[chains_usenet_database]} aus der Usenet-Datenbank, ${f[chains_crc_database]} aus der CRC-Datenbank,"
  text+=" ${f[chains_mausnet_reference]} aus MausNet-RIDs), ${f[chains_failed]} fehlgeschlagen,"
  text+=" ${f[already_chained]} schon verkettet; ${f[ids_stored]} Message-IDs und ${f[crcs_stored]} CRCs gespeichert"
  summaries+=("$text; $tail")
  set_metric fendlow_linker_messages "" "${f[messages]}"
  set_metric fendlow_linker_references "" "${f[references]}"
  set_metric fendlow_linker_records_stored "database=\"fendlow.gdb\"" "${f[ids_stored]}"
  set_metric fendlow_linker_records_stored "database=\"skellan.gdb\"" "${f[crcs_stored]}"
  local source
  for source in usenet_database crc_database mausnet_reference; do
    set_metric fendlow_linker_chains "source=\"$source\"" "${f[chains_$source]}"
  done
  set_metric fendlow_linker_chains_failed "" "${f[chains_failed]}"
  set_metric fendlow_linker_already_chained "" "${f[already_chained]}"
}

# The reorganiser's summary line and figures.
reorg_summary() {
  local kind db value text='' part
  local -A retained expired due
  if [ -n "${ran_log[reorgfendlow]}" ] && committed reorgfendlow; then
    while read -r kind db value; do
      case $kind in
      retained) retained[$db]=$value ;;
      expired) expired[$db]=$value ;;
      due) due[$db]=1 ;;
      esac
    done < <(reorg_figures "${ran_log[reorgfendlow]}")
  fi
  for db in fendlow.gdb skellan.gdb; do
    part=
    if [ -n "${retained[$db]+set}" ]; then
      part="$db ${retained[$db]} behalten, ${expired[$db]:-0} gelöscht"
      set_metric fendlow_reorg_records_retained "database=\"$db\"" "${retained[$db]}"
      set_metric fendlow_reorg_records_expired "database=\"$db\"" "${expired[$db]:-0}"
    elif [ -n "${due[$db]+set}" ]; then
      part="$db noch nicht fällig"
    fi
    if [ -n "$part" ]; then
      text+="$part; "
    fi
  done
  summaries+=("reorgfendlow: $text$(seconds "${ran_duration[reorgfendlow]}") s, Status ${ran_status[reorgfendlow]}")
}

# The databases' sizes, and their record counts where gdbmtool is installed.
database_figures() {
  local db count
  for db in fendlow.gdb skellan.gdb; do
    [ -f "$DB_DIR/$db" ] || continue
    set_metric fendlow_database_size_bytes "database=\"$db\"" "$(stat -c %s "$DB_DIR/$db")"
    if command -v gdbmtool >/dev/null; then
      count=$(gdbmtool -r "$DB_DIR/$db" count 2>/dev/null | sed -n 's/^There are \([0-9]*\) items.*/\1/p')
      if [ -n "$count" ]; then
        set_metric fendlow_database_records "database=\"$db\"" "$count"
      fi
    fi
  done
}

# The families of fendlow.prom: name, then what it means.  A series that
# this night did not give (a program that did not run, or a pass that its
# period skipped; the databases' figures of a night refused before the
# lock) keeps its value from the file of the last night.
metric_families() {
  cat <<'EOF'
fendlow_nightly_last_run_timestamp_seconds When the last nightly batch ended.
fendlow_nightly_exit_status Exit status of the last nightly batch (0: a good night).
fendlow_nightly_reported_lines Lines of the run logs that the last nightly batch reported.
fendlow_program_last_run_timestamp_seconds When the program's last run in the nightly batch ended.
fendlow_program_exit_status Exit status of the program's last run in the nightly batch.
fendlow_program_duration_seconds Duration of the program's last run in the nightly batch.
fendlow_linker_messages Messages in the outfile of the linker's last run.
fendlow_linker_references References (R lines) in the outfile of the linker's last run.
fendlow_linker_records_stored Records that the linker's last run stored, per database.
fendlow_linker_chains Chain lines that the linker's last run made, per source of the parent.
fendlow_linker_chains_failed References that the linker's last run could not resolve.
fendlow_linker_already_chained Replies of the linker's last run that already carried a chain line.
fendlow_reorg_records_retained Records that the reorganiser's last pass kept, per database.
fendlow_reorg_records_expired Records that the reorganiser's last pass removed, per database.
fendlow_database_size_bytes Size of the database file.
fendlow_database_records Records in the database (with its version records).
EOF
}

# Writes METRICS_DIR/fendlow.prom in the text format of the node exporter's
# textfile collector, under a temporary name first (the collector reads
# only *.prom), then renamed over the last one.
write_metrics() {
  local file=$METRICS_DIR/fendlow.prom temporary=$METRICS_DIR/.fendlow.prom.$$ series value name help
  if [ -r "$file" ]; then
    while read -r series value; do
      case $series in
      fendlow_linker_* | fendlow_reorg_* | fendlow_program_*)
        if [ -z "${metric[$series]+set}" ]; then
          metric[$series]=$value
        fi
        ;;
      fendlow_database_*)
        if [ -z "$locked" ]; then
          metric[$series]=$value
        fi
        ;;
      esac
    done < <(grep -v '^#' "$file")
  fi
  {
    while read -r name help; do
      for series in "${!metric[@]}"; do
        if [ "${series%%\{*}" = "$name" ]; then
          printf '%s %s\n' "$series" "${metric[$series]}"
        fi
      done | LC_ALL=C sort >"$tmp/series"
      if [ -s "$tmp/series" ]; then
        printf '# HELP %s %s\n# TYPE %s gauge\n' "$name" "$help" "$name"
        cat "$tmp/series"
      fi
    done < <(metric_families)
  } >"$temporary" 2>/dev/null && chmod 0644 "$temporary" && mv -f "$temporary" "$file" 2>/dev/null
}

# The end of every night: after the lock, the summary lines to syslog (the
# journal) and the programs' figures; the batch's status and time to
# METRICS_DIR also for a night refused before the lock (where the
# directory can be used), so that monitoring sees every night; the status.
locked=
finish() {
  local status=$1 name
  if [ -n "$locked" ]; then
    if [ -n "${ran_status[fendlow]+set}" ]; then
      linker_summary
    fi
    if [ -n "${ran_status[reorgfendlow]+set}" ]; then
      reorg_summary
    fi
    for name in "${!ran_status[@]}"; do
      set_metric fendlow_program_last_run_timestamp_seconds "program=\"$name\"" "${ran_stamp[$name]}"
      set_metric fendlow_program_exit_status "program=\"$name\"" "${ran_status[$name]}"
      set_metric fendlow_program_duration_seconds "program=\"$name\"" "$(seconds "${ran_duration[$name]}")"
    done
    if [ "$status" -eq 0 ] && [ "$problems_reported" -gt 0 ]; then
      status=3
    fi
    for name in "${summaries[@]}"; do
      logger -t fendlow -p user.info -- "$name" 2>/dev/null
    done
  fi
  if [ -n "$METRICS_DIR" ] && [ "$mode" = night ]; then
    # Without the lock the databases are not looked at: another batch's
    # program may be about to open them.
    if [ -n "$locked" ]; then
      database_figures
    fi
    set_metric fendlow_nightly_last_run_timestamp_seconds "" "$(date +%s)"
    set_metric fendlow_nightly_exit_status "" "$status"
    set_metric fendlow_nightly_reported_lines "" "$problems_reported"
    if ! write_metrics; then
      echo "$me: $user kann $METRICS_DIR/fendlow.prom nicht schreiben (METRICS_DIR)" >&2
      if [ "$status" -eq 0 ]; then
        status=3
      fi
    fi
  fi
  exit "$status"
}

# ---- Checks shared by the night and --check -----------------------------------
# settings_problems: one line per setting that the batch cannot use.
settings_problems() {
  if [ -n "$settings_error" ]; then
    echo "$settings_error"
    return
  fi
  local name
  for name in ID_DAYS CRC_DAYS TAIL_LINES REPORT_LINES; do
    if ! [[ ${!name} =~ ^[0-9]+$ ]]; then
      echo "$name=${!name} ist keine ganze Zahl (0 oder mehr)"
    fi
  done
  if ! [[ $REBUILD_WEEKDAY =~ ^[1-7]?$ ]]; then
    echo "REBUILD_WEEKDAY=$REBUILD_WEEKDAY ist kein Wochentag von 1 bis 7 (oder leer)"
  fi
  if [ -n "$options_error" ]; then
    echo "$options_error"
  fi
  for name in FENDLOW REORGFENDLOW; do
    if [ ! -x "${!name}" ]; then
      echo "$name=${!name} ist kein ausführbares Programm"
    fi
  done
}

# directory_problem NAME: why the user cannot create and rename files in the
# directory that the setting NAME gives, or nothing.
directory_problem() {
  local dir=${!1}
  if [ ! -e "$dir" ]; then
    echo "$1=$dir gibt es nicht"
  elif [ ! -d "$dir" ]; then
    echo "$1=$dir ist kein Verzeichnis"
  elif [ ! -w "$dir" ] || [ ! -x "$dir" ]; then
    echo "$user darf in $1=$dir keine Dateien anlegen, umbenennen und löschen"
  fi
}

# The outfile in a directory with the sticky bit may only be renamed by its
# owner.
outfile_problem() {
  local outfile=$OUT_DIR/outfile.txt
  if [ -k "$OUT_DIR" ] && [ -e "$outfile" ] && [ ! -O "$outfile" ] && [ ! -O "$OUT_DIR" ]; then
    echo "$user darf $outfile nicht umbenennen: OUT_DIR=$OUT_DIR hat das Sticky-Bit, und das Outfile gehört $(stat -c %U "$outfile")"
  fi
}

# The databases in a directory with the sticky bit may only be replaced by
# their owner: the rebuild and the converter rename a new file over them.
database_owner_problem() {
  local db
  [ -k "$DB_DIR" ] && [ ! -O "$DB_DIR" ] || return 0
  for db in fendlow.gdb skellan.gdb; do
    if [ -e "$DB_DIR/$db" ] && [ ! -O "$DB_DIR/$db" ]; then
      echo "$user darf $DB_DIR/$db nicht ersetzen (reorgfendlow -r, morlune): DB_DIR=$DB_DIR hat das Sticky-Bit, und die Datenbank gehört $(stat -c %U "$DB_DIR/$db")"
    fi
  done
}

# The block size of new databases as the programs read it, when it is set
# but not one they take (they warn and use 1024), else nothing.
unusable_block_size() {
  local text=${FENDLOW_BLOCK_SIZE-}
  [ -n "$text" ] || return 0
  if [[ $text =~ ^[0-9]{1,5}$ ]]; then
    case $((10#$text)) in
    1024 | 2048 | 4096 | 8192 | 16384 | 32768 | 65536) return 0 ;;
    esac
  fi
  echo "$text"
}

# sendmail, where the report unit finds it.
sendmail_program() {
  PATH=$PATH:/usr/sbin:/usr/lib command -v sendmail
}

# The reorganiser's options tonight.
reorg_options() {
  reorg_options=(-t "$ID_DAYS" -f "$CRC_DAYS" -s)
  if [ -n "$REBUILD_WEEKDAY" ] && { [ "$(date +%u)" = "$REBUILD_WEEKDAY" ] || [ "$1" = all ]; }; then
    reorg_options+=(-r)
  fi
}

# ---- --check ---------------------------------------------------------------------
check_failed=0
check() {
  if [ "$1" = ok ]; then
    printf 'ok      %s\n' "$2"
  else
    printf 'FEHLER  %s\n' "$2"
    check_failed=1
  fi
}
hint() {
  printf 'Hinweis %s\n' "$1"
}

# check_directory NAME: the directory exists, and the user can create a file
# there, rename it and delete it (a probe file, which goes again).
check_directory() {
  local name=$1 dir=${!1} problem probe
  problem=$(directory_problem "$name")
  if [ -z "$problem" ]; then
    if ! probe=$(mktemp "$dir/.fendlow-check.XXXXXX" 2>/dev/null); then
      problem="$user kann in $name=$dir keine Datei anlegen"
    elif ! mv -f "$probe" "$probe.renamed" 2>/dev/null; then
      problem="$user kann in $name=$dir keine Datei umbenennen"
      rm -f "$probe"
    elif ! rm -f "$probe.renamed" 2>/dev/null || [ -e "$probe.renamed" ]; then
      problem="$user kann in $name=$dir keine Datei löschen"
    fi
  fi
  if [ -n "$problem" ]; then
    check failed "$problem"
  else
    check ok "$name=$dir: $user kann dort anlegen, umbenennen und löschen"
  fi
  local place
  for place in /home /run/user /usr /boot /etc; do
    case $dir/ in
    "$place"/*)
      case $place in
      /usr | /boot | /etc)
        hint "$name=$dir liegt unter $place, das fendlow-nightly.service nur lesen kann (ProtectSystem)" ;;
      *)
        hint "$name=$dir liegt unter $place, das fendlow-nightly.service nicht sieht (ProtectHome)" ;;
      esac
      ;;
    esac
  done
}

# scratch_run NAME COMMAND...: runs a program on the scratch directory; its
# status goes to $scratch_status, whether it got as far as its log (its
# options parsed) shows the log in the scratch directory.
scratch_run() {
  local name=$1
  shift
  scratch_status=0
  "$@" </dev/null >"$tmp/$name.out" 2>"$tmp/$name.err" || scratch_status=$?
}

# The options of each program, tried on an empty outfile in a scratch
# directory (with a copy of the group file), never in DB_DIR or OUT_DIR:
# a program that refuses its options prints its usage and writes no log.
check_options() {
  local scratch=$tmp/scratch first
  mkdir -p "$scratch/db" "$scratch/out"
  : >"$scratch/out/outfile.txt"
  if [ -r "$DB_DIR/skellan.grp" ]; then
    cp "$DB_DIR/skellan.grp" "$scratch/db/"
  fi
  # A block size the programs do not take has its own line; the trial runs
  # go without it, so that its warning is not put down to the options.
  local -a without=()
  if [ -n "$(unusable_block_size)" ]; then
    without=(env -u FENDLOW_BLOCK_SIZE)
  fi
  # shellcheck disable=SC2086  # FENDLOW_OPTIONS holds several words
  scratch_run fendlow "${without[@]}" "$FENDLOW" -d "$scratch/db" -i "$scratch/out" $FENDLOW_OPTIONS
  if [ ! -e "$scratch/db/fendlow.log" ]; then
    first=$(to_utf8 "$tmp/fendlow.err" | head -n 1)
    check failed "FENDLOW_OPTIONS=\"$FENDLOW_OPTIONS\": fendlow lehnt sie ab (Status $scratch_status${first:+: $first})"
  else
    problem_lines fendlow "$scratch/db/fendlow.log" | cut -d: -f2- >"$tmp/scratch-problems"
    first=$(head -n 1 "$tmp/scratch-problems")
    if [ "$scratch_status" -ne 0 ]; then
      check failed "FENDLOW_OPTIONS=\"$FENDLOW_OPTIONS\": ein Probelauf von fendlow endete mit Status $scratch_status${first:+: $first}"
    elif [ -n "$first" ]; then
      check failed "FENDLOW_OPTIONS=\"$FENDLOW_OPTIONS\": ein Probelauf von fendlow meldet: $first"
    else
      check ok "FENDLOW_OPTIONS=\"$FENDLOW_OPTIONS\": ein Probelauf von fendlow gelingt"
    fi
  fi

  reorg_options all
  scratch_run reorgfendlow "${without[@]}" "$REORGFENDLOW" -d "$scratch/db" "${reorg_options[@]}"
  if [ ! -e "$scratch/db/rfendlow.log" ]; then
    first=$(to_utf8 "$tmp/reorgfendlow.err" | head -n 1)
    check failed "reorgfendlow ${reorg_options[*]}: reorgfendlow lehnt die Optionen ab (Status $scratch_status${first:+: $first})"
  elif [ "$scratch_status" -ne 0 ] && [ -e "$scratch/db/fendlow.gdb" ]; then
    check failed "reorgfendlow ${reorg_options[*]}: ein Probelauf endete mit Status $scratch_status"
  else
    check ok "reorgfendlow ${reorg_options[*]}: ein Probelauf gelingt"
  fi
}

# Free space: DB_DIR needs room for a copy of its larger database (a rebuild,
# a recovery), OUT_DIR for a new outfile as large as the present one; 10 MB
# more each.  Two that share a file system need it together.  The backup of
# the night before (outfile.fdl, kept until the next night also under -k)
# goes before the night needs the room: it counts as free, as fendlow
# counts it.
check_free_space() {
  local -A need label
  local size db device free name
  for name in DB_DIR OUT_DIR; do
    [ -d "${!name}" ] || return
  done
  size=0
  for db in fendlow.gdb skellan.gdb; do
    if [ -f "$DB_DIR/$db" ] && [ "$(stat -c %s "$DB_DIR/$db")" -gt "$size" ]; then
      size=$(stat -c %s "$DB_DIR/$db")
    fi
  done
  device=$(stat -c %d "$DB_DIR")
  need[$device]=$((size / 1024 + 10240))
  label[$device]=DB_DIR
  size=0
  if [ -f "$OUT_DIR/outfile.txt" ]; then
    size=$(stat -c %s "$OUT_DIR/outfile.txt")
  fi
  if [ -f "$OUT_DIR/outfile.fdl" ]; then
    size=$((size - $(stat -c %s "$OUT_DIR/outfile.fdl")))
  fi
  device=$(stat -c %d "$OUT_DIR")
  size=$((size / 1024 + 10240))
  need[$device]=$((${need[$device]:-0} + (size > 0 ? size : 0)))
  label[$device]=${label[$device]:+${label[$device]} und }OUT_DIR
  for device in "${!need[@]}"; do
    case ${label[$device]} in
    OUT_DIR) dir=$OUT_DIR ;;
    *) dir=$DB_DIR ;;
    esac
    free=$(df -Pk -- "$dir" | awk 'NR == 2 { print $4 }')
    if [ "${free:-0}" -ge "${need[$device]}" ]; then
      check ok "freier Platz für ${label[$device]}: $((free / 1024)) MB (nötig: $((need[$device] / 1024)) MB)"
    else
      check failed "freier Platz für ${label[$device]}: $((${free:-0} / 1024)) MB, nötig sind $((need[$device] / 1024)) MB"
    fi
  done
}

# check_databases: each database there is opens for reading and writing as
# the user runs the check, as the programs open it; one that maintenance
# as root left to root (0644) fails here, not in the night.
check_databases() {
  local db file reason
  for db in fendlow.gdb skellan.gdb; do
    file=$DB_DIR/$db
    [ -e "$file" ] || continue
    if [ ! -f "$file" ]; then
      check failed "$file ist keine gewöhnliche Datei"
    elif reason=$( { exec 3<>"$file"; } 2>&1 ); then
      check ok "$file: $user kann die Datenbank lesen und schreiben"
    else
      check failed "$user kann $file nicht zum Lesen und Schreiben öffnen: ${reason##*: } ($(stat -c '%U:%G %a' "$file"))"
    fi
  done
  local problem
  while read -r problem; do
    [ -z "$problem" ] || check failed "$problem"
  done <<<"$(database_owner_problem)"
  # A run log that a program run by another user (root) made there: the
  # program of the night cannot open it.
  local log
  for log in fendlow.log rfendlow.log morlune.log; do
    file=$DB_DIR/$log
    if [ -e "$file" ] && ! reason=$( { exec 3>>"$file"; } 2>&1 ); then
      check failed "$user kann das Logfile $file nicht schreiben: ${reason##*: } ($(stat -c '%U:%G %a' "$file"))"
    fi
  done
}

# check_mailto: the report's address, as the mailer sees it (sendmail -bv).
check_mailto() {
  local sendmail answer
  if [ -z "$MAILTO" ]; then
    check ok "MAILTO: leer, der Bericht einer fehlgeschlagenen Nacht geht ins Journal (Priorität err)"
    return
  fi
  sendmail=$(sendmail_program)
  if [ -z "$sendmail" ]; then
    hint "MAILTO=$MAILTO: kein sendmail installiert, der Bericht einer fehlgeschlagenen Nacht geht ins Journal (Priorität err)"
    return
  fi
  local -a addresses
  IFS=', ' read -r -a addresses <<<"$MAILTO"
  if answer=$("$sendmail" -bv -- "${addresses[@]}" </dev/null 2>&1); then
    check ok "MAILTO=$MAILTO: sendmail -bv nimmt die Adresse an"
  else
    answer=$(to_utf8 <<<"$answer")
    check failed "MAILTO=$MAILTO: sendmail -bv lehnt ab: ${answer%%$'\n'*}"
  fi
}

run_checks() {
  local problem problems
  if [ "$(id -u)" -eq 0 ]; then
    hint "$me --check läuft als root; der Dienst läuft als news: runuser -u news -- $me --check"
  fi
  problems=$(settings_problems)
  if [ -z "$problems" ]; then
    check ok "Einstellungen: ${settings}$([ -e "$settings" ] || echo ' (fehlt, es gelten die Vorgaben)')"
  else
    while read -r problem; do
      check failed "Einstellungen: $problem"
    done <<<"$problems"
  fi
  check_directory DB_DIR
  if [ -d "$DB_DIR" ]; then
    check_databases
  fi
  check_directory OUT_DIR
  problem=$(outfile_problem)
  if [ -n "$problem" ]; then
    check failed "$problem"
  elif [ -e "$OUT_DIR/outfile.txt" ] && [ ! -r "$OUT_DIR/outfile.txt" ]; then
    check failed "$user darf $OUT_DIR/outfile.txt nicht lesen"
  fi
  if [ ! -e "$BATCH_LOG" ] && [ -w "$(dirname "$BATCH_LOG")" ] || [ -w "$BATCH_LOG" ]; then
    check ok "BATCH_LOG=$BATCH_LOG: $user kann anhängen"
  else
    check failed "BATCH_LOG=$BATCH_LOG: $user kann nicht anhängen"
  fi
  if [ -n "$extern_cfg" ]; then
    if [ -f "$extern_cfg" ] && [ -r "$extern_cfg" ]; then
      check ok "-E $extern_cfg: lesbar"
    else
      check failed "-E $extern_cfg: $user kann die Datei nicht lesen"
    fi
  fi
  if [ -n "$group_filter" ]; then
    if [ -r "$DB_DIR/skellan.grp" ]; then
      check ok "-F $group_filter: $DB_DIR/skellan.grp ist lesbar"
    else
      check failed "-F $group_filter: $user kann $DB_DIR/skellan.grp nicht lesen"
    fi
  fi
  local block_size
  block_size=$(unusable_block_size)
  if [ -n "$block_size" ]; then
    check failed "FENDLOW_BLOCK_SIZE=$block_size ist keine Zweierpotenz von 1024 bis 65536: die Programme warnen bei jedem Lauf, neue Datenbanken erhielten Blöcke von 1024 Bytes"
  elif [ -n "${FENDLOW_BLOCK_SIZE-}" ] && [[ ! ${FENDLOW_BLOCK_SIZE@a} =~ x ]]; then
    hint "FENDLOW_BLOCK_SIZE=$FENDLOW_BLOCK_SIZE ist nicht exportiert, die Programme sehen es nicht (export FENDLOW_BLOCK_SIZE=...)"
  fi
  if [ -z "$settings_error" ] && [ -z "$options_error" ] && [ -x "$FENDLOW" ] && [ -x "$REORGFENDLOW" ]; then
    check_options
  fi
  check_free_space
  if [ -z "$METRICS_DIR" ]; then
    check ok "METRICS_DIR: keines, kein fendlow.prom"
  else
    check_directory METRICS_DIR
  fi
  check_mailto
  exit "$check_failed"
}

# --test-report: a report through the report unit, as after a failed night,
# where systemd runs (as root); else through its program, as this user.
test_report() {
  local unit=fendlow-nightly-report@test.service status=0
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "$me: --test-report startet $unit und braucht dafür root" >&2
      exit 1
    fi
    systemctl start "$unit" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "$me: $unit endete mit Status $status; journalctl -u $unit sagt, warum" >&2
      exit 1
    fi
    echo "$me: $unit hat den Probebericht verschickt (MAILTO=$MAILTO); journalctl -u $unit zeigt es"
    exit 0
  fi
  "$NIGHTLY_REPORT" test || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$me: $NIGHTLY_REPORT endete mit Status $status" >&2
    exit 1
  fi
  echo "$me: der Probebericht ist verschickt (MAILTO=$MAILTO)"
  exit 0
}

# --aside-diff / --aside-take FILE: the records of a snapshot set aside
# that its database lacks, listed or taken over, under the batch's lock
# (the helper also takes the programs' lock of DB_DIR and refuses while a
# night is not settled).  The status is the helper's, 1 without the lock.
aside() {
  if ! exec 9>"$DB_DIR/nightly.lock" || ! flock -n 9; then
    echo "$me: ein anderer Lauf arbeitet noch in $DB_DIR" >&2
    exit 1
  fi
  local status=0
  "$FENDLOW_ASIDE" "$1" "$DB_DIR" "$aside_file" >"$tmp/aside.out" 2>"$tmp/aside.err" || status=$?
  to_utf8 "$tmp/aside.out"
  to_utf8 "$tmp/aside.err" >&2
  exit "$status"
}

scan_fendlow_options
if [ "$mode" = check ]; then
  run_checks
elif [ "$mode" = test_report ]; then
  test_report
elif [ "$mode" = aside-diff ] || [ "$mode" = aside-take ]; then
  aside "${mode#aside-}"
fi

# ---- The night ---------------------------------------------------------------------
# A night the batch refuses before it takes the lock still leaves its line
# in the batch log and its status in fendlow.prom, wherever they can be
# written (fail).
problems=$(settings_problems)
if [ -n "$problems" ]; then
  while read -r problem; do
    echo "$me: $problem" >&2
    note "$me: $problem" 2>/dev/null
  done <<<"$problems"
  finish 1
fi
problem=$(directory_problem DB_DIR)
if [ -n "$problem" ]; then
  fail 1 "$problem"
fi
mkdir -p "$(dirname "$BATCH_LOG")" 2>/dev/null
if ! : 2>/dev/null >>"$BATCH_LOG"; then
  fail 1 "$user kann an BATCH_LOG=$BATCH_LOG nicht anhängen"
fi

# Only one batch at a time: the databases allow one writer, and a second
# linker on the same outfile would find it moved away.
if ! exec 9>"$DB_DIR/nightly.lock"; then
  fail 1 "kann die Sperre $DB_DIR/nightly.lock nicht anlegen"
fi
if ! flock -n 9; then
  fail 1 "ein anderer Lauf arbeitet noch in $DB_DIR"
fi
locked=1

problem=$(directory_problem OUT_DIR)
if [ -z "$problem" ]; then
  problem=$(outfile_problem)
fi
if [ -n "$problem" ]; then
  fail 1 "$problem"
fi

# 1. The linker, if the gateway has left an outfile, or a killed run has left
# its new outfile outfile.txt.tmp: with the messages in the backup and no
# outfile.txt, the linker puts the backup back and threads them; were the
# linker left out until the gateway writes again, that run would refuse.
if [ -e "$OUT_DIR/outfile.txt" ] || [ -e "$OUT_DIR/outfile.txt.tmp" ] || [ -e "$OUT_DIR/outfile.fdl.done" ]; then
  # A night that failed after its commit (its new outfile could not take
  # the outfile's name, a late write failed) is complete: a second run
  # finishes it at once, so that its outfile goes out tonight.
  # shellcheck disable=SC2086  # FENDLOW_OPTIONS holds several words
  keep_going=1 run fendlow fendlow.log "$FENDLOW" -d "$DB_DIR" -i "$OUT_DIR" $FENDLOW_OPTIONS
  if [ "${ran_status[fendlow]}" -eq 2 ] && [ "$(record_state)" = committed ]; then
    echo "$me: fendlow endete nach dem Abschluss der Nacht mit Status 2; ein zweiter Lauf von fendlow beendet sie" >&2
    note "fendlow endete nach dem Abschluss der Nacht mit Status 2: zweiter Lauf"
    problems_reported=$((problems_reported + 1))
    # shellcheck disable=SC2086  # FENDLOW_OPTIONS holds several words
    run fendlow fendlow.log "$FENDLOW" -d "$DB_DIR" -i "$OUT_DIR" $FENDLOW_OPTIONS
  elif [ "${ran_status[fendlow]}" -ne 0 ]; then
    finish "${ran_status[fendlow]}"
  fi
else
  note "kein Outfile in $OUT_DIR, fendlow nicht gestartet"
  summaries+=("fendlow: kein Outfile in $OUT_DIR, nicht gestartet")
fi

# 2. The reorganiser, at most once a day (-s); a rebuild once a week.  Until
# the linker has made the ID database there is nothing to expire.
if [ ! -e "$DB_DIR/fendlow.gdb" ]; then
  note "reorgfendlow nicht gestartet: noch keine $DB_DIR/fendlow.gdb"
  summaries+=("reorgfendlow: noch keine $DB_DIR/fendlow.gdb, nicht gestartet")
  finish 0
fi
reorg_options tonight
run reorgfendlow rfendlow.log "$REORGFENDLOW" -d "$DB_DIR" "${reorg_options[@]}"
finish 0
