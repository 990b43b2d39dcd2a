#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A small night, two builds of fendlow in turn: each program in its own
# folder, a database of 26,000 records (some years of one group archive,
# bench/records_db) and a night of 200 messages (about 180 KB,
# bench/outfile_gen) threaded with -k night after night into it, so that
# every night starts where a good night left (the record complete, the
# backup beside the outfile).
#
#   bench/small_night.sh BENCH_BUILD FENDLOW_A FENDLOW_B [ROUNDS]
#
# BENCH_BUILD is a build with -DFENDLOW_BENCH=ON (for its generators);
# FENDLOW_A and FENDLOW_B the two programs (for example this release and
# one built from the commit before the run's record).  Prints each run's
# wall and CPU seconds (to the millisecond), then the medians and the
# median of the ratios A/B of each pair.
set -euo pipefail
build=$1 a=$2 b=$3 rounds=${4:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/outfile_gen" 7 200 1 "$work/night.txt"
for side in a b; do
  mkdir -p "$work/$side/db"
  "$build/bench/records_db" 7 26000 "$work/$side/db/fendlow.gdb"
done
declare -A program=([a]=$a [b]=$b)
night() {  # SIDE: one night; prints "wall cpu" (seconds, bash's own timing)
  cp "$work/night.txt" "$work/$1/outfile.txt"
  local TIMEFORMAT='%3R %3U %3S'
  { time "${program[$1]}" -d "$work/$1/db" -i "$work/$1" -k >/dev/null; } 2>"$work/time"
  awk '{printf "%s %.3f\n", $1, $2 + $3}' "$work/time"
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
