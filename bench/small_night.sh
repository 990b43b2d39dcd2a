#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A small night, two builds of fendlow in turn: each program in its own
# folder, a database of 26,000 records (some years of one group archive,
# bench/records_db) and a night of 200 messages (about 180 KB,
# bench/outfile_gen) threaded with -k night after night into it, so that
# every night starts where a good night left (the record complete, the
# backup beside the outfile).
#
#   bench/small_night.sh BENCH_BUILD FENDLOW_A FENDLOW_B [ROUNDS [NIGHTS]]
#
# NIGHT_OPTIONS (environment), if set: further options of each night,
# for example -f for the CRC database beside the other (made on the first
# night, then changed every night as the other).
#
# BENCH_BUILD is a build with -DFENDLOW_BENCH=ON (for its generators);
# FENDLOW_A and FENDLOW_B the two programs (for example this release and
# one built from the commit before the run's record).  Each round runs
# NIGHTS nights (default 1) in a row with A, then as many with B.  Prints
# each round's wall and CPU seconds (to the millisecond), then the medians
# and the median of the ratios A/B of each pair.
#
# What it measured (ext4 mounted with discard on a virtual disk, 15 cores
# shared with other builds at a load of 2 to 6; whole-process figures,
# pairs in turn, medians of the ratios), this release against the one
# before the run's record, ten nights a round, 20 rounds: wall 1.21, 1.18
# and 1.18 in three series with one database, 1.16, 1.16 and 1.10 with both
# (NIGHT_OPTIONS=-f); the release before this one: 1.35 and 1.37.  What
# each night costs in syncs, with strace -f -c -e
# trace=fsync,fdatasync,rename,renameat2,linkat,msync on one night: 13
# fsync, 5 renames and a link against 8 and 3 with one database, 15, 5 and
# 2 against 11 and 4 with both; the difference is the record's three
# writes and the commit's directory sync.  Bash's own timing, as this
# script prints it, is coarser than those figures: quote medians of many
# rounds, ten nights a round.
set -euo pipefail
build=$1 a=$2 b=$3 rounds=${4:-30} nights=${5:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/outfile_gen" 7 200 1 "$work/night.txt"
for side in a b; do
  mkdir -p "$work/$side/db"
  "$build/bench/records_db" 7 26000 "$work/$side/db/fendlow.gdb"
done
declare -A program=([a]=$a [b]=$b)
night() {  # SIDE: NIGHTS nights in a row; prints "wall cpu" (seconds, bash's own timing of the program alone)
  local TIMEFORMAT='%3R %3U %3S'
  : >"$work/time"
  for ((n = 0; n < nights; n++)); do
    cp "$work/night.txt" "$work/$1/outfile.txt"
    # shellcheck disable=SC2086  # the options, word by word
    { time "${program[$1]}" -d "$work/$1/db" -i "$work/$1" -k ${NIGHT_OPTIONS:-} >/dev/null; } 2>>"$work/time"
  done
  awk '{w += $1; c += $2 + $3} END {printf "%.3f %.3f\n", w, c}' "$work/time"
}
for side in a b; do night "$side" >/dev/null; done  # the first nights leave their records
ratios=() walls_a=() walls_b=()
for ((i = 0; i < rounds; i++)); do
  read -r wa ca < <(night a)
  read -r wb cb < <(night b)
  echo "A $wa s wall, $ca s CPU; B $wb s wall, $cb s CPU"
  walls_a+=("$wa") walls_b+=("$wb")
  ratios+=("$(awk -v x="$wa" -v y="$wb" 'BEGIN {if (y > 0) printf "%.3f", x / y}')")
done
median() { printf '%s\n' "$@" | sed '/^$/d' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "median wall: A $(median "${walls_a[@]}") s, B $(median "${walls_b[@]}") s; median of A/B $(median "${ratios[@]}")"
