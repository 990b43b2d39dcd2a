#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The scale series: how the nightly work grows with the databases.  For
# each block size and each database size, a night of messages into a
# database of that many records, the in-place expiry and the rebuild of
# such a database, and its snapshot, each program paired with its floor.
#
#   bash bench/scale.sh
#
# Settings (environment):
#   SCALE_RECORDS  records of the databases, ascending
#                  (0 1000000 2000000 5000000 10000000 15000000)
#   SCALE_NIGHT    messages of the night                  (1000000)
#   SCALE_BLOCKS   block sizes of the databases           (1024 8192)
#   SCALE_PARTS    link variants reorg rebuild snapshot   (link reorg rebuild snapshot)
#   SCALE_PAIRS    runs of each program per case, alternating (3)
#   SCALE_CACHE    fendlow -b and the linker floor's cache, in buckets (100)
#   SCALE_DIR      scratch folder for every file of the series
#                  (scale in the build folder)
#   SCALE_BEFORE   an earlier build's fendlow, whose nights run in turn with
#                  fendlow's (fendlow_before), so that the two are compared
#                  in the same runs                      (none)
#   SCALE_COPIED   1: also fendlow with its snapshot copied by reads and
#                  writes where the file system would share blocks
#                  (fendlow_copied, bench/no_reflink.c preloaded), in turn
#                  with the others                       (0)
#   SCALE_SAMPLE   seconds between two looks into the page cache while a
#                  night runs (0: none)                   (0.5)
#   SCALE_SNAPSHOT_DIR  a folder on another file system (one that can
#                  share blocks, such as XFS) where the snapshot is also
#                  measured, with the reflink and with copy_file_range
#                  (which XFS also answers by sharing blocks)   (none)
#   BENCH_SEED     seed of the generated data              (1994)
#   BENCH_BUILD    build folder                            (build-bench in the project)
#
# The databases of one block size are built once, each size from the one
# before (bench/records_db: the Message-IDs of the first outfile of the
# generator's series, a stamp and a Maus ID each, half of them 30 days
# old), and removed when the block size is done.  The night into the
# empty database (0 records) is that first outfile, whose replies name
# articles of the same night; a night into a database of records is the
# second outfile, whose replies mostly name articles of the first, which
# are the database's records.  So every reply finds its parent, as on the
# gateway.  fendlow and reorgfendlow get the block size of the files they
# create from FENDLOW_BLOCK_SIZE, the floors from --block-size; a
# database keeps the block size it was built with.
#
# Parts: link (fendlow against floor_link with fendlow's flags, and, in
# turn with them, fendlow's night into the empty database, so that the
# ratio of the two nights is taken under the same load), variants
# (floor_link with other settings that leave the file as it is: a cache of
# 1000 buckets, the file always mapped, never mapped, the reference looked
# up before the stores), reorg (reorgfendlow -t 14 against floor_reorg,
# mapped, 100 buckets), rebuild (the same with -r; the new file gets the
# block size), snapshot (snapshot_copy of the database, from a synced
# page cache).
#
# Printed per case: median wall seconds and their range over the runs,
# median CPU seconds (user and system) and their range, microseconds per
# message (link) or per record of the database (reorg, rebuild), peak
# resident memory (the largest of the runs), the ratio to the floor and to
# the figure of the first database size, and the load average of the
# machine at the start and the end of the case.  For the nights into a
# database of records, the ratio to the night into the empty database is
# taken round by round (the median and the range of the pairs), in wall
# and in CPU time; and while such a night runs, the page cache is looked
# into (fincore): the share of the database in it at the start, the least
# during the night and at the end, and the most that the night's own files
# (the backup, the snapshot, the new outfile) held at a time, and the
# extents of the database file after the night (filefrag).  Every single
# run goes to results.csv in the scratch folder, which stays; everything
# else in it is removed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build-bench}
work=${SCALE_DIR:-$build/scale}
sizes=${SCALE_RECORDS:-"0 1000000 2000000 5000000 10000000 15000000"}
night=${SCALE_NIGHT:-1000000}
blocks=${SCALE_BLOCKS:-"1024 8192"}
parts=${SCALE_PARTS:-"link reorg rebuild snapshot"}
rounds=${SCALE_PAIRS:-3}
cache=${SCALE_CACHE:-100}
seed=${BENCH_SEED:-1994}

mkdir -p "$work"
csv=$work/results.csv
. "$top/bench/common.sh"
[ -f "$csv" ] || echo "case,program,run,seconds,peak_kb,cpu_seconds" >"$csv"
cleanup() {
  rm -rf "$work/run" "$work/base.gdb" "$work/night0.txt" "$work/night.txt" "$work/out" "$work/rss"
  if [ -n "${SCALE_SNAPSHOT_DIR:-}" ]; then rm -f "$SCALE_SNAPSHOT_DIR"/fendlow.gdb "$SCALE_SNAPSHOT_DIR"/fendlow.snapshot; fi
}
trap cleanup EXIT

machine_line
echo "Night of $night messages; $rounds runs per program and case, alternating; cache $cache buckets; load $(load)"
echo

first_night=$work/night0.txt
next_night=$work/night.txt
"$gen" "$seed" "$night" 0 "$first_night"
"$gen" "$seed" "$night" 1 "$next_night"
base=$work/base.gdb
block=1024
records=0

# ---------------------------------------------------------------- programs
map_limit=(--map-limit 2097152)
with_block() { argv=(env FENDLOW_BLOCK_SIZE="$block" "$@"); }
argv_fendlow() { with_block "$fendlow" -d "$1" -i "$1/outfile.txt" -b "$cache"; }
argv_fendlow_empty() { argv_fendlow "$1/empty"; }
before=${SCALE_BEFORE:-}
argv_fendlow_copied() { with_block "$fendlow" -d "$1" -i "$1/outfile.txt" -b "$cache"; argv=(env LD_PRELOAD="$no_reflink" "${argv[@]}"); }
argv_fendlow_before() { with_block "$before" -d "$1" -i "$1/outfile.txt" -b "$cache"; }
argv_floor() {
  argv=("$floor_link" "${map_limit[@]}" --block-size "$block" --cache "$cache" "$1/fendlow.gdb" "$1/outfile.txt" "$1/new.txt")
}
argv_floor_c1000() {
  argv=("$floor_link" "${map_limit[@]}" --block-size "$block" --cache 1000 "$1/fendlow.gdb" "$1/outfile.txt" "$1/new.txt")
}
argv_floor_mapped() {
  argv=("$floor_link" --block-size "$block" --cache "$cache" "$1/fendlow.gdb" "$1/outfile.txt" "$1/new.txt")
}
argv_floor_fetch_first() {
  argv=("$floor_link" "${map_limit[@]}" --block-size "$block" --cache "$cache" --fetch-first "$1/fendlow.gdb" "$1/outfile.txt"
    "$1/new.txt")
}
argv_floor_nommap() {
  argv=("$floor_link" --nommap --block-size "$block" --cache "$cache" "$1/fendlow.gdb" "$1/outfile.txt" "$1/new.txt")
}
argv_reorg() { with_block "$reorg" -d "$1" -t 14; }
argv_rfloor() { argv=("$floor_reorg" --cache 100 --block-size "$block" "$1/fendlow.gdb" 14); }
argv_reorg_r() { with_block "$reorg" -d "$1" -t 14 -r; }
argv_rfloor_r() { argv=("$floor_reorg" --cache 100 --block-size "$block" -r "$1/fendlow.gdb" 14); }
argv_snapshot() { argv=("$snapshot_copy" "$base" "$1/fendlow.snapshot"); }
there=${SCALE_SNAPSHOT_DIR:-}
argv_snapshot_there() { argv=("$snapshot_copy" "$there/fendlow.gdb" "$there/fendlow.snapshot"); }
argv_snapshot_there_copy() { argv=("$snapshot_copy" --no-reflink "$there/fendlow.gdb" "$there/fendlow.snapshot"); }

# The copy is written to disk before the run, so that the disk is not
# still busy with it while the run writes (fendlow syncs its outfile).
prepare_night() {
  if [ "$records" -gt 0 ]; then
    own_night "$next_night" "$1/outfile.txt"
    prepare_database "$1"
    mkdir "$1/empty"
    own_night "$first_night" "$1/empty/outfile.txt"
  else
    own_night "$first_night" "$1/outfile.txt"
  fi
}
# own_night NIGHT FILE: a copy of the night of the run's own, on the disk
# and not in the page cache, so that every run reads its night from the
# disk alike.  (A night shared between runs through a hard link would not
# do: fendlow drops the pages of what it has read, the next run would read
# the whole night from disk and the run before it perhaps from the cache.)
own_night() {
  cp --reflink=never "$1" "$2"
  dd of="$2" oflag=nocache conv=notrunc,fdatasync count=0 status=none
}
# Never a reflink: a copy that shared the blocks of base.gdb would make
# every first write of the night a copy of the block.
prepare_database() { cp --reflink=never "$base" "$1/fendlow.gdb" && sync "$1/fendlow.gdb"; }
prepare_sync() { sync; }

# ---------------------------------------------------------------- page cache
# While a night into a database of records runs, a sampler looks into the
# page cache every SCALE_SAMPLE seconds: the share of the database
# (fendlow.gdb) that is cached, and the bytes cached of every other file in
# the night's folder.  It prints, when stopped, "START LEAST END MOST": the
# database's share at the start, its least and its share at the end, and
# the most the other files held at once and what they held at the start
# (the outfile of the night, MB).
sample=${SCALE_SAMPLE:-0.5}
declare -A cache_start cache_least cache_end cache_most cache_first extents
cached_bytes() { fincore -b -n -r -o RES "$@" 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
db_share() { fincore -b -n -r -o RES,SIZE "$1" 2>/dev/null | awk '{printf "%.3f", ($2 > 0) ? $1 / $2 : 0}'; }
sampler() {
  local dir=$1 db=$1/fendlow.gdb start least share most=0 own first
  start=$(db_share "$db")
  least=$start
  first=$(cached_bytes $(find "$dir" -maxdepth 1 -type f ! -name fendlow.gdb))
  trap 'echo "$start $least $(db_share "$db") $((most / 1048576)) $((first / 1048576))"; exit 0' TERM
  while :; do
    share=$(db_share "$db")
    [ -n "$share" ] && least=$(awk -v a="$least" -v b="$share" 'BEGIN {print (b < a) ? b : a}')
    own=$(cached_bytes $(find "$dir" -maxdepth 1 -type f ! -name fendlow.gdb))
    [ "$own" -gt "$most" ] && most=$own
    sleep "$sample" &
    wait $!
  done
}
sampler_pid=""
observe() {
  local case=$1 program=$2 dir=$3 phase=$4
  [[ "$case" == *" link" && "$program" == fendlow* && "$program" != fendlow_empty && "$records" -gt 0 ]] || return 0
  [ "$sample" != 0 ] && command -v fincore >/dev/null || return 0
  if [ "$phase" = before ]; then
    sampler "$dir" >"$work/cache" &
    sampler_pid=$!
    return 0
  fi
  kill -TERM "$sampler_pid"
  wait "$sampler_pid" || true
  if command -v filefrag >/dev/null; then
    extents[$case/$program]+=" $(filefrag "$dir/fendlow.gdb" | awk '{print $(NF - 2)}')"
  fi
  local a b c d e
  read -r a b c d e <"$work/cache"
  cache_first[$case/$program]+=" $e"
  cache_start[$case/$program]+=" $a"
  cache_least[$case/$program]+=" $b"
  cache_end[$case/$program]+=" $c"
  cache_most[$case/$program]+=" $d"
}
cache_line() {
  local k=$1/$2
  [ -n "${cache_start[$k]:-}" ] || return 0
  printf '       %s: database cached at the start %s, least %s [%s], at the end %s; its own files at most %s MB in the cache (%s at the start)\n' \
    "$2" "$(echo "${cache_start[$k]}" | median)" "$(echo "${cache_least[$k]}" | median)" \
    "$(echo "${cache_least[$k]}" | smallest)-$(echo "${cache_least[$k]}" | largest)" \
    "$(echo "${cache_end[$k]}" | median)" "$(echo "${cache_most[$k]}" | median)" "$(echo "${cache_first[$k]}" | median)"
  [ -z "${extents[$k]:-}" ] || echo "       $2: the database in $(echo "${extents[$k]}" | median) extents after the night"
}

# ---------------------------------------------------------------- report
declare -A first
# line CASE PROGRAM UNITS [FLOOR]: median wall seconds [range], median CPU
# seconds [range], per unit (wall), peak, ratio to the floor's median and to
# the first size's cost per unit of the same case.
line() {
  local case=$1 program=$2 units=$3 floor=${4:-} t per f="" key
  key="$block ${case#* rec } $program"
  t=$(med "$case/$program")
  per=$(awk -v t="$t" -v n="$units" 'BEGIN {printf "%.3f", t * 1e6 / n}')
  [ -n "${first[$key]:-}" ] || first[$key]=$per
  [ -n "$floor" ] && f="$(ratio "$t" "$(med "$case/$floor")") x floor"
  printf '%-6s %-30s %8.2f s [%s] cpu %7.2f s [%s] %9.3f us %8.1f MB  %-13s %5s x the first size\n' "$block" \
    "$case $program" "$t" "$(range "$case/$program")" "$(med_cpu "$case/$program")" "$(range "$case/$program" cpu)" \
    "$per" "$(awk -v k="$(mem "$case/$program")" 'BEGIN {print k / 1024}')" "$f" "$(ratio "$per" "${first[$key]}")"
}
# pairs CASE A B [cpu]: the ratios A/B of the runs of the same round,
# "median [min-max]".
pairs() {
  local a=${seconds[$1/$2]} b=${seconds[$1/$3]}
  if [ "${4:-}" = cpu ]; then a=${cpu[$1/$2]} b=${cpu[$1/$3]}; fi
  awk -v a="$a" -v b="$b" 'BEGIN {
    n = split(a, x, " "); split(b, y, " ")
    for (i = 1; i <= n; i++) r[i] = x[i] / y[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
    printf "%.2f [%.2f-%.2f]", r[int((n + 1) / 2)], r[1], r[n] }'
}

has_part() { [[ " $parts " == *" $1 "* ]]; }

measure() {
  local c="$records rec" bytes=0
  [ "$records" -gt 0 ] && bytes=$(stat -c %s "$base")
  echo "-- block $block, $records records ($((bytes / 1048576)) MB)"
  if has_part link; then
    local programs=(fendlow floor) p
    [ "$records" -gt 0 ] && programs+=(fendlow_empty)
    [ -n "$before" ] && programs+=(fendlow_before)
    [ "${SCALE_COPIED:-0}" = 1 ] && programs+=(fendlow_copied)
    echo "       load at the start $(load)"
    run_case "$c link" prepare_night "${programs[@]}"
    echo "       load at the end $(load)"
    for p in "${programs[@]}"; do
      if [ "$p" = fendlow ]; then line "$c link" "$p" "$night" floor; else line "$c link" "$p" "$night"; fi
    done
    if [ "$records" -gt 0 ]; then
      local nights=(fendlow)
      [ -n "$before" ] && nights+=(fendlow_before)
      [ "${SCALE_COPIED:-0}" = 1 ] && nights+=(fendlow_copied)
      for p in "${nights[@]}"; do
        echo "       $p: $(pairs "$c link" "$p" fendlow_empty) x the night into the empty database, in the same rounds;" \
          "in CPU time $(pairs "$c link" "$p" fendlow_empty cpu)"
        cache_line "$c link" "$p"
      done
    fi
    if [ -n "$before" ]; then
      echo "       fendlow: $(pairs "$c link" fendlow fendlow_before) x the earlier build's night, in the same rounds;" \
        "in CPU time $(pairs "$c link" fendlow fendlow_before cpu)"
    fi
    if [ "${SCALE_COPIED:-0}" = 1 ]; then
      echo "       fendlow: $(pairs "$c link" fendlow fendlow_copied) x the night with its snapshot copied, in the same rounds;" \
        "in CPU time $(pairs "$c link" fendlow fendlow_copied cpu)"
    fi
  fi
  if has_part variants; then
    local variants=(floor floor_c1000 floor_mapped floor_nommap floor_fetch_first)
    run_case "$c variants" prepare_night "${variants[@]}"
    for p in "${variants[@]}"; do line "$c variants" "$p" "$night" floor; done
  fi
  [ "$records" -gt 0 ] || return 0
  if has_part reorg; then
    run_case "$c reorg" prepare_database reorg rfloor
    line "$c reorg" reorg "$records" rfloor
    line "$c reorg" rfloor "$records"
  fi
  if has_part rebuild; then
    run_case "$c rebuild" prepare_database reorg_r rfloor_r
    line "$c rebuild" reorg_r "$records" rfloor_r
    line "$c rebuild" rfloor_r "$records"
  fi
  if has_part snapshot; then
    echo "       load at the start $(load)"
    run_case "$c snapshot" prepare_sync snapshot
    line "$c snapshot" snapshot "$records"
    tail -1 "$work/out"
    if [ -n "$there" ]; then
      echo "   on $(df -T "$there" | awk 'NR == 2 {print $2}') under $there:"
      # Whole, like a database written in place there (cp would leave holes).
      cp --reflink=never --sparse=never "$base" "$there/fendlow.gdb"
      run_case "$c snapshot there" prepare_sync snapshot_there snapshot_there_copy
      line "$c snapshot there" snapshot_there "$records"
      line "$c snapshot there" snapshot_there_copy "$records"
      rm -f "$there/fendlow.gdb" "$there/fendlow.snapshot"
    fi
  fi
}

for block in $blocks; do
  rm -f "$base"
  records=0
  for n in $sizes; do
    if [ "$n" -gt 0 ]; then
      from=()
      [ "$records" -gt 0 ] && from=(--from "$records")
      start=$(date +%s)
      "$records_db" --block-size "$block" --cache 10000 "${from[@]}" "$seed" "$n" "$base"
      echo "(built $n records in block size $block: $(($(date +%s) - start)) s for the last $((n - records)))"
      records=$n
    fi
    measure
  done
  rm -f "$base"
done
echo "Every run: $csv"
