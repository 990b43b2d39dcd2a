#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmarks fendlow and reorgfendlow against their floors, the least work
# any program that does their job must do on the same input.
#
#   bash bench/run.sh
#
# Settings (environment):
#   BENCH_SIZES    message counts of the linker runs   (10000 100000 1000000)
#   BENCH_PAIRS    runs of each program per case, alternating (3; at least
#                  5 for the cases of up to 100000 messages)
#   BENCH_PARTS    which parts: link crc reorg          (link crc reorg)
#   BENCH_RECORDS  records of the reorganiser's database (1000000)
#   BENCH_SEED     seed of the generated data           (1994)
#   BENCH_DIR      work folder, removed at the end      (${TMPDIR:-/tmp}/fendlow-bench)
#   BENCH_BUILD    build folder                          (build-bench in the project)
#   BENCH_KEEP=1   keep the work folder
#
# Every case runs each of its programs on identical fresh copies of the
# input (a new outfile link, a copy of the database) in turn, A B C A B C,
# and prints the median time, the cost per message, lines/s, MB/s, the
# peak resident memory (the largest of the runs) and the ratios to the
# floors.  Units/s are lines of the outfile per second for the linker,
# records of the database for the reorganiser; MB/s is the size of the
# outfile or the database over the time.  Every single run is also
# written to results.csv in the build folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build-bench}
work=${BENCH_DIR:-${TMPDIR:-/tmp}/fendlow-bench}
sizes=${BENCH_SIZES:-"10000 100000 1000000"}
pairs=${BENCH_PAIRS:-3}
parts=${BENCH_PARTS:-"link crc reorg"}
records=${BENCH_RECORDS:-1000000}
seed=${BENCH_SEED:-1994}

# The floor's options that match how fendlow opens its databases
# (src/db/db_open.cpp: mapped only up to mapping_limit, 2 MB).
same_flags=(--map-limit 2097152)

rm -rf "$work"
mkdir -p "$work"
if [ "${BENCH_KEEP:-0}" != 1 ]; then
  trap 'rm -rf "$work"' EXIT
fi
csv=$build/results.csv
. "$top/bench/common.sh"
echo "case,program,run,seconds,peak_kb,cpu_seconds" >"$csv"

machine_line
echo "$pairs runs per program and case (at least 5 up to 100000 messages), alternating"
echo

# row CASE PROGRAM UNITS BYTES LINES: one line of the table.
row() {
  local key=$1/$2 units=$3 bytes=$4 lines=$5 t
  t=$(med "$key")
  awk -v c="$1" -v p="$2" -v t="$t" -v n="$units" -v b="$bytes" -v l="$lines" -v kb="$(mem "$key")" \
    'BEGIN {printf "%-16s %-24s %8.3f s %7.2f us %10.0f %7.1f %8.1f MB\n",
            c, p, t, t * 1e6 / n, (l > 0 ? l / t : n / t), b / 1e6 / t, kb / 1024}'
}

header() {
  printf '%-16s %-24s %10s %10s %10s %7s %11s\n' case program median "per unit" "units/s" "MB/s" "peak RSS"
}

# ---------------------------------------------------------------- linker
# fendlow with its default options, and the floors with the flags of the
# documented open (GDBM_FAST only, the library mapping the file) and with
# fendlow's own flags.
argv_fendlow() { argv=("$fendlow" -d "$1" -i "$1/outfile.txt"); }
argv_fendlow_f() { argv=("$fendlow" -d "$1" -i "$1/outfile.txt" -f); }
argv_floor_fast() { argv=("$floor_link" "$1/fendlow.gdb" "$1/outfile.txt" "$1/new.txt"); }
argv_floor_same() { argv=("$floor_link" "${same_flags[@]}" "$1/fendlow.gdb" "$1/outfile.txt" "$1/new.txt"); }
argv_floor_crc_fast() { argv=("$floor_link" --crc "$1/skellan.gdb" "$1/fendlow.gdb" "$1/outfile.txt" "$1/new.txt"); }
argv_floor_crc_same() {
  argv=("$floor_link" "${same_flags[@]}" --crc "$1/skellan.gdb" "$1/fendlow.gdb" "$1/outfile.txt" "$1/new.txt")
}

input=""
base=""
prepare_new()  { ln "$input" "$1/outfile.txt"; }
prepare_warm() { ln "$input" "$1/outfile.txt"; cp "$base"/*.gdb "$1/"; }

declare -A per_message rss_of
summary=()

link_cases() {
  local n=$1 crc=$2 file0 file1 bytes0 bytes1 lines0 lines1 progs suffix="" f=()
  file0=$work/outfile-$n-0.txt
  file1=$work/outfile-$n-1.txt
  [ -f "$file0" ] || "$gen" "$seed" "$n" 0 "$file0"
  [ -f "$file1" ] || "$gen" "$seed" "$n" 1 "$file1"
  bytes0=$(stat -c %s "$file0"); bytes1=$(stat -c %s "$file1")
  lines0=$(wc -l <"$file0"); lines1=$(wc -l <"$file1")
  if [ "$crc" = 1 ]; then
    progs=(fendlow_f floor_crc_fast floor_crc_same); suffix=" -f"; f=(-f)
  else
    progs=(fendlow floor_fast floor_same)
  fi
  # The warm database: fendlow's own run over the first file of the series.
  base=$work/base-$n$crc
  rm -rf "$base"; mkdir -p "$base"
  ln "$file0" "$base/outfile.txt"
  "$fendlow" -d "$base" -i "$base/outfile.txt" "${f[@]}" >/dev/null
  if [ "$crc" = 1 ] && grep -aq '^ *0 CRCs gespeichert' "$base/fendlow.log"; then
    echo "note: this fendlow stores no CRC records with -f; its -f figures leave that work out" >&2
  fi
  rm -f "$base/outfile.txt" "$base/outfile.fdl"

  # Small cases are quick and noisy: they get more rounds.
  rounds=$pairs
  [ "$n" -le 100000 ] && [ "$rounds" -lt 5 ] && rounds=5
  input=$file0
  run_case "$n new$suffix" prepare_new "${progs[@]}"
  input=$file1
  run_case "$n warm$suffix" prepare_warm "${progs[@]}"
  rm -rf "$base"

  local db bytes lines c
  for db in new warm; do
    c="$n $db$suffix"
    if [ $db = new ]; then bytes=$bytes0; lines=$lines0; else bytes=$bytes1; lines=$lines1; fi
    for p in "${progs[@]}"; do row "$c" "$p" "$n" "$bytes" "$lines"; done
    local tf tb ts
    tf=$(med "$c/${progs[0]}"); tb=$(med "$c/${progs[1]}"); ts=$(med "$c/${progs[2]}")
    per_message[$c]=$(awk -v t="$tf" -v n="$n" 'BEGIN {printf "%.3f", t * 1e6 / n}')
    rss_of[$c]=$(mem "$c/${progs[0]}")
    summary+=("$(printf '%-16s fendlow%-3s / floor (GDBM_FAST only) %5s   / floor (same flags) %5s' \
      "$c" "$suffix" "$(ratio "$tf" "$tb")" "$(ratio "$tf" "$ts")")")
  done
}

flatness() {
  local suffix=$1 first="" db n c
  set -- $sizes
  first=$1
  for db in new warm; do
    for n in $sizes; do
      c="$n $db$suffix"
      [ -n "${per_message[$c]:-}" ] || continue
      summary+=("$(printf '%-16s fendlow%-3s %7s us/message (%s x the %s figure), peak %5.1f MB (%s x)' "$c" "$suffix" \
        "${per_message[$c]}" "$(ratio "${per_message[$c]}" "${per_message[$first $db$suffix]}")" "$first" \
        "$(awk -v k="${rss_of[$c]}" 'BEGIN {print k / 1024}')" "$(ratio "${rss_of[$c]}" "${rss_of[$first $db$suffix]}")")")
    done
  done
}

linker_part() {
  local crc=$1 suffix="" n
  [ "$crc" = 1 ] && suffix=" -f"
  echo "== linker$suffix: fendlow$suffix against floor_link (per unit = per message)"
  header
  for n in $sizes; do link_cases "$n" "$crc"; done
  flatness "$suffix"
  echo
}

# ---------------------------------------------------------------- reorganiser
# A database of BENCH_RECORDS records of which half are older than the 14
# days kept.  The floor runs with GDBM_FAST and each combination of the
# settings that change nothing in the file: the file mapped (the library's
# default) or not (nommap), the library's own cache size (auto, it grows
# with the database) or a bounded one of 100 buckets (c100).  With -r the
# new file is written as the rebuild writes it (unmapped below blocks of
# 4096 bytes, see the head of bench/floor_reorg.cpp), whatever the old one.
argv_reorg() { argv=("$reorg" -d "$1" -t 14); }
argv_reorg_r() { argv=("$reorg" -d "$1" -t 14 -r); }
reorg_floor() {
  local mode=$1 dir=$2
  shift 2
  argv=("$floor_reorg" $mode "$@" "$dir/fendlow.gdb" 14)
}
argv_rfloor_map_auto() { reorg_floor "" "$1"; }
argv_rfloor_map_c100() { reorg_floor "" "$1" --cache 100; }
argv_rfloor_nommap_auto() { reorg_floor "" "$1" --nommap; }
argv_rfloor_nommap_c100() { reorg_floor "" "$1" --nommap --cache 100; }
argv_rfloor_r_map_auto() { reorg_floor -r "$1"; }
argv_rfloor_r_map_c100() { reorg_floor -r "$1" --cache 100; }
argv_rfloor_r_nommap_auto() { reorg_floor -r "$1" --nommap; }
argv_rfloor_r_nommap_c100() { reorg_floor -r "$1" --nommap --cache 100; }
prepare_records() { cp "$base/fendlow.gdb" "$1/"; }

reorg_part() {
  local bytes have_reorg=0 mode c p t line progs
  echo "== reorganiser: reorgfendlow against floor_reorg on $records records, half expiring (per unit = per record)"
  base=$work/records
  mkdir -p "$base"
  "$records_db" "$seed" "$records" "$base/fendlow.gdb"
  bytes=$(stat -c %s "$base/fendlow.gdb")
  if [ -x "$reorg" ]; then have_reorg=1; else echo "reorgfendlow not built ($reorg): its runs are skipped"; fi
  header
  rounds=$pairs
  for mode in "" _r; do
    progs=(rfloor${mode}_map_auto rfloor${mode}_map_c100 rfloor${mode}_nommap_auto rfloor${mode}_nommap_c100)
    [ $have_reorg = 1 ] && progs=(reorg$mode "${progs[@]}")
    if [ -n "$mode" ]; then c="reorg -r"; else c="reorg in place"; fi
    run_case "$c" prepare_records "${progs[@]}"
    for p in "${progs[@]}"; do row "$c" "$p" "$records" "$bytes" 0; done
    if [ $have_reorg = 1 ]; then
      t=$(med "$c/reorg$mode")
      line=$(printf '%-16s reorgfendlow / floor with' "$c")
      for p in "${progs[@]:1}"; do line+=" ${p#rfloor${mode}_} $(ratio "$t" "$(med "$c/$p")"),"; done
      summary+=("${line%,}")
    else
      summary+=("$(printf '%-16s reorgfendlow skipped (not built)' "$c")")
    fi
  done
  rm -rf "$base"
  echo
}

for part in $parts; do
  case $part in
  link) linker_part 0 ;;
  crc) linker_part 1 ;;
  reorg) reorg_part ;;
  *)
    echo "unknown part $part" >&2
    exit 2
    ;;
  esac
done

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "Every run: $csv"
