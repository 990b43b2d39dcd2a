#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What -A costs: fendlow with and without -A (and both with -f) on the same
# night of the generator's series, in turn, on fresh copies of the input.
#
#   bash bench/any_order.sh
#
# Settings (environment):
#   ANY_SIZES      message counts of the nights          (1000000)
#   BENCH_PAIRS    runs of each program per case, alternating (3)
#   BENCH_SEED     seed of the generated data            (1994)
#   BENCH_DIR      work folder, removed at the end      (${TMPDIR:-/tmp}/fendlow-any-order)
#   BENCH_BUILD    build folder                          (build-bench in the project)
#   BENCH_KEEP=1   keep the work folder
#
# Two cases per size, as in bench/run.sh: the night into an empty database
# (new: the first file of the series, whose replies name articles of the
# same night) and into the database of the night before (warm: the second
# file, whose replies mostly name articles of the first).  Printed: the
# median seconds of each program, the cost per message, the peak resident
# memory (the largest of the runs) and the ratio of the -A run to the run
# without it.  Every single run also goes to any_order.csv in the build
# folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build-bench}
work=${BENCH_DIR:-${TMPDIR:-/tmp}/fendlow-any-order}
sizes=${ANY_SIZES:-1000000}
rounds=${BENCH_PAIRS:-3}
seed=${BENCH_SEED:-1994}

rm -rf "$work"
mkdir -p "$work"
if [ "${BENCH_KEEP:-0}" != 1 ]; then
  trap 'rm -rf "$work"' EXIT
fi
csv=$build/any_order.csv
. "$top/bench/common.sh"
echo "case,program,run,seconds,peak_kb" >"$csv"

machine_line
echo "$rounds runs per program and case, alternating"
echo

argv_fendlow() { argv=("$fendlow" -d "$1" -i "$1/outfile.txt"); }
argv_fendlow_A() { argv=("$fendlow" -d "$1" -i "$1/outfile.txt" -A); }
argv_fendlow_f() { argv=("$fendlow" -d "$1" -i "$1/outfile.txt" -f); }
argv_fendlow_f_A() { argv=("$fendlow" -d "$1" -i "$1/outfile.txt" -f -A); }

input=""
base=""
prepare_new() { ln "$input" "$1/outfile.txt"; }
prepare_warm() { ln "$input" "$1/outfile.txt"; cp "$base"/*.gdb "$1/"; }

printf '%-16s %-14s %10s %10s %10s %8s\n' case program median "per msg" "peak RSS" "-A ratio"
summary=()
for n in $sizes; do
  file0=$work/outfile-$n-0.txt
  file1=$work/outfile-$n-1.txt
  "$gen" "$seed" "$n" 0 "$file0"
  "$gen" "$seed" "$n" 1 "$file1"
  # The database of the night before: fendlow's own run over the first
  # file, with -f, so that both kinds of case find their databases.
  base=$work/base-$n
  rm -rf "$base"
  mkdir -p "$base"
  ln "$file0" "$base/outfile.txt"
  "$fendlow" -d "$base" -i "$base/outfile.txt" -f >/dev/null
  rm -f "$base/outfile.txt" "$base/outfile.fdl"
  for db in new warm; do
    if [ $db = new ]; then input=$file0; prepare=prepare_new; else input=$file1; prepare=prepare_warm; fi
    c="$n $db"
    run_case "$c" "$prepare" fendlow fendlow_A fendlow_f fendlow_f_A
    for pair in "fendlow fendlow_A" "fendlow_f fendlow_f_A"; do
      set -- $pair
      for p in "$1" "$2"; do
        r=""
        [ "$p" = "$2" ] && r=$(ratio "$(med "$c/$2")" "$(med "$c/$1")")
        awk -v c="$c" -v p="$p" -v t="$(med "$c/$p")" -v n="$n" -v kb="$(mem "$c/$p")" -v r="$r" \
          'BEGIN {printf "%-16s %-14s %8.3f s %7.2f us %7.1f MB %8s\n", c, p, t, t * 1e6 / n, kb / 1024, r}'
      done
      summary+=("$(printf '%-16s %-11s %7.3f s, with -A %7.3f s: %s x; peak %.1f / %.1f MB' "$c" "$1" \
        "$(med "$c/$1")" "$(med "$c/$2")" "$(ratio "$(med "$c/$2")" "$(med "$c/$1")")" \
        "$(awk -v k="$(mem "$c/$1")" 'BEGIN {print k / 1024}')" "$(awk -v k="$(mem "$c/$2")" 'BEGIN {print k / 1024}')")")
    done
  done
  rm -rf "$base" "$file0" "$file1"
done

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
echo "Every run: $csv"
