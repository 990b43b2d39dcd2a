# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmark scripts: the Release build of the programs and
# the floors, and the runner that times programs in turn on fresh copies
# of their input.
#
# Before sourcing: top (the project), build (the build folder), work (a
# folder for the runs) and csv (the file every single run is added to).

# ---------------------------------------------------------------- build
. "$top/scripts/need.sh"
need time zlib1g-dev
"$top/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DFENDLOW_TESTS=OFF -DFENDLOW_BENCH=ON >/dev/null
cmake --build "$build" -j"${BENCH_JOBS:-8}" >/dev/null
fendlow=$build/src/linker/fendlow
reorg=$build/src/reorg/reorgfendlow
gen=$build/bench/outfile_gen
floor_link=$build/bench/floor_link
floor_reorg=$build/bench/floor_reorg
records_db=$build/bench/records_db
snapshot_copy=$build/bench/snapshot_copy
no_reflink=$build/bench/no_reflink.so

machine_line() {
  echo "Machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/^Mem:/ {print $2}') GiB," \
    "$(df -T "$work" | awk 'NR == 2 {print $2}') under $work"
  echo "GDBM $(dpkg-query -W -f '${Version}' libgdbm6 2>/dev/null || echo '?')"
}

# ---------------------------------------------------------------- runner
# A case is a PREPARE function that lays out a fresh copy of the input in
# a run folder, and a list of program names; argv_<name> RUNDIR sets argv
# to the command line that runs the program there.  rounds is the number
# of runs of each program.  Each run's wall seconds, CPU seconds (user and
# system, the kernel's accounting of the finished program) and peak
# resident memory are kept; where a function observe CASE PROGRAM RUNDIR
# PHASE is defined, it is called just before (PHASE before) and just after
# (after) each run, outside the timing.
declare -A seconds cpu peak

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
largest() { tr ' ' '\n' | sed '/^$/d' | sort -g | tail -1; }
smallest() { tr ' ' '\n' | sed '/^$/d' | sort -g | head -1; }

# run_case CASE PREPARE PROGRAM...: every program once per round, fresh copies each time.
run_case() {
  local case=$1 prepare=$2
  shift 2
  local round program dir start stop kb s c
  for program in "$@"; do
    seconds[$case/$program]=""
    cpu[$case/$program]=""
    peak[$case/$program]=""
  done
  for round in $(seq 1 "$rounds"); do
    for program in "$@"; do
      dir=$work/run
      rm -rf "$dir"
      mkdir -p "$dir"
      "$prepare" "$dir"
      "argv_$program" "$dir"
      if declare -F observe >/dev/null; then observe "$case" "$program" "$dir" before; fi
      start=$(date +%s%N)
      if ! /usr/bin/time -f '%M %U %S' -o "$work/rss" "${argv[@]}" >"$work/out" 2>&1; then
        echo "$program failed in $case:" >&2
        cat "$work/out" >&2
        exit 1
      fi
      stop=$(date +%s%N)
      if declare -F observe >/dev/null; then observe "$case" "$program" "$dir" after; fi
      read -r kb c < <(tail -1 "$work/rss" | awk '{printf "%s %.2f\n", $1, $2 + $3}')
      s=$(awk -v a="$start" -v b="$stop" 'BEGIN {printf "%.4f", (b - a) / 1e9}')
      seconds[$case/$program]+=" $s"
      cpu[$case/$program]+=" $c"
      peak[$case/$program]+=" $kb"
      echo "$case,$program,$round,$s,$kb,$c" >>"$csv"
    done
  done
  rm -rf "$work/run"
}

med() { echo "${seconds[$1]}" | median; }
med_cpu() { echo "${cpu[$1]}" | median; }
# The range of a case's wall (or, with cpu, CPU) seconds: "min-max".
range() {
  local runs=${seconds[$1]}
  [ "${2:-}" = cpu ] && runs=${cpu[$1]}
  echo "$(echo "$runs" | smallest)-$(echo "$runs" | largest)"
}
mem() { echo "${peak[$1]}" | largest; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# The load average of the last minute, and of the last five.
load() { awk '{print $1 " / " $2}' /proc/loadavg; }
