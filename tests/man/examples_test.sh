#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the examples of the README and of the manual pages and compares what
# they print with what the text shows:
#  - the demo command of the README is the one scripts/demo.sh runs, and on
#    demo day 1 it gives the chain lines and the statistics the README shows;
#  - the README's gdbmtool examples print, on the databases of the two demo
#    days, the lines it shows (time stamps aside, which differ by the day);
#  - every EXAMPLES block of a manual page runs with status 0 on those
#    databases, its paths moved into a scratch directory (and a command
#    that a page runs as the batch's user, runuser -u news -- ..., as the
#    test's user there).
# Usage: examples_test.sh SOURCE_DIR BIN_DIR...  (the folders of the programs)
set -euo pipefail
top=$1
shift
for dir in "$@"; do
  PATH=$(cd "$dir" && pwd):$PATH
done
export PATH TZ=UTC LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "examples: $*" >&2
  failed=1
}

# The programs write 8-bit umlauts; the README shows UTF-8.
to_utf8() {
  LC_ALL=C sed -e 's/\x84/ä/g; s/\x94/ö/g; s/\x81/ü/g; s/\x8e/Ä/g; s/\x99/Ö/g; s/\x9a/Ü/g; s/\x9e/ß/g' \
               -e 's/\r$//' "$@"
}

# holds SHOWN FILE: FILE holds the lines of SHOWN one after the other.
holds() {
  awk 'NR == FNR { want[n++] = $0; next }
       { if ($0 == want[got]) got++; else got = ($0 == want[0]); if (got == n) { found = 1; exit } }
       END { exit !found }' "$1" "$2"
}

# block N: the Nth fenced block of the README (from 1), without its fences.
block() {
  awk -v want="$1" '/^```/ { if (inside) { inside = 0; if (n == want) exit } else { inside = 1; n++ }; next }
                    inside && n == want' "$top/README.md"
}
# block_after TEXT: the number of the first fenced block that holds the line TEXT.
block_after() {
  awk -v text="$1" '/^```/ { if (inside) inside = 0; else { inside = 1; n++ }; next }
                    inside && $0 == text { print n; exit }' "$top/README.md"
}

# ---- The demo ------------------------------------------------------------
demo_command='fendlow -d db -i out -f -E extern.cfg -N -k'
grep -qF "After \`$demo_command\` (what the demo runs" "$top/README.md" \
  || fail "the README does not name the demo command $demo_command"
grep -qF "\"\$fendlow\" ${demo_command#fendlow })" "$top/scripts/demo.sh" \
  || fail "scripts/demo.sh does not run $demo_command"

demo=$work/demo
mkdir -p "$demo/db" "$demo/out"
cp "$top/examples/extern.cfg" "$demo/"
cp "$top/examples/outfile-1.txt" "$demo/out/outfile.txt"
(cd "$demo" && $demo_command) || fail "demo day 1: status $?"
to_utf8 "$demo/out/outfile.txt" >"$work/day1.txt"
chain=$(block_after 'nr')
block "$chain" >"$work/shown-chain"
holds "$work/shown-chain" "$work/day1.txt" || fail "day 1: the outfile lacks the README's chain block"
statistics=$(block_after '       5 Mitteilungen und')
block "$statistics" | sed -n '/Mitteilungen und/,$p' >"$work/shown-statistics"
to_utf8 "$demo/db/fendlow.log" | sed -n '/Mitteilungen und/,/schon verkettet/p' >"$work/statistics"
diff -u "$work/shown-statistics" "$work/statistics" || fail "day 1: the statistics differ from the README's"
block "$statistics" | sed -n '1p' >"$work/shown-line"
to_utf8 "$demo/db/fendlow.log" >"$work/day1.log"
holds "$work/shown-line" "$work/day1.log" || fail "day 1: the log lacks the README's line $(cat "$work/shown-line")"

# The statistics that fendlow(1) shows are those of day 1 without -f.
plain=$work/plain
mkdir -p "$plain/db" "$plain/out"
cp "$top/examples/outfile-1.txt" "$plain/out/outfile.txt"
(cd "$plain" && fendlow -d db -i out) || fail "day 1 without -f: status $?"
awk '/^\.EX/ { inside = 1; text = ""; next }
     /^\.EE/ { inside = 0; if (text ~ /Mitteilungen und/) printf "%s", text; next }
     inside { text = text $0 "\n" }' "$top/man/fendlow.1" | sed 's/\\-/-/g' >"$work/page-statistics"
to_utf8 "$plain/db/fendlow.log" | sed -n '/Mitteilungen und/,/schon verkettet/p' >"$work/statistics"
diff -u "$work/page-statistics" "$work/statistics" || fail "day 1: the statistics differ from fendlow(1)'s"

cp "$top/examples/outfile-2.txt" "$demo/out/outfile.txt"
(cd "$demo" && $demo_command) || fail "demo day 2: status $?"

# ---- gdbmtool --------------------------------------------------------------
# The commands of a README block run in the database directory; a time stamp
# other than "never" is shown as the README's.
stamps() {
  sed -E 's/stamp=4294967295/stamp=never/g; s/stamp=[0-9]+/stamp=1797937759/g; s/stamp=never/stamp=4294967295/g'
}
for first in 'gdbmtool -r fendlow.gdb count' 'gdbmtool -r skellan.gdb <<'"'"'END'"'"; do
  commands=$(block_after "$first")
  if [ -z "$commands" ]; then
    fail "the README has no block with: $first"
    continue
  fi
  block "$commands" | grep -v '^cd ' >"$work/commands"
  block $((commands + 1)) >"$work/shown"
  (cd "$demo/db" && bash -e "$work/commands") 2>&1 | stamps >"$work/printed"
  diff -u "$work/shown" "$work/printed" || fail "README block $commands prints other lines than it shows"
done

# ---- The manual pages ------------------------------------------------------
# Each .EX block of a section EXAMPLES, as a reader types it, with the
# system's directories moved into the scratch directory of the demo.
mkdir -p "$demo/gateway"
cp "$top/examples/extern.cfg" "$demo/gateway/extern.cfg"
printf 'de.comp.*\n' >"$demo/db/skellan.grp"
for page in "$top"/man/*.[1-8]; do
  awk '/^\.SH/ { examples = ($2 == "EXAMPLES") }
       examples && /^\.EX/ { n++; inside = 1; next }
       examples && /^\.EE/ { inside = 0; next }
       inside { print n "\t" $0 }' "$page" >"$work/examples"
  for n in $(cut -f1 "$work/examples" | sort -un); do
    awk -F'\t' -v n="$n" '$1 == n { sub(/^[^\t]*\t/, ""); print }' "$work/examples" \
      | sed -e 's/\\-/-/g; s/\\(:a/ä/g; s/\\(:o/ö/g; s/\\(:u/ü/g; s/\\(:A/Ä/g; s/\\(:O/Ö/g; s/\\(:U/Ü/g' \
            -e 's/\\(ss/ß/g; s/\\e/\\/g' \
            -e "s|/var/lib/fendlow|$demo/db|g; s|/var/spool/gateway/out|$demo/out|g" \
            -e "s|/etc/gateway/|$demo/gateway/|g" -e 's/^runuser -u news -- //' >"$work/example"
    cp "$top/examples/outfile-1.txt" "$demo/out/outfile.txt"
    if ! (cd "$demo" && bash -e "$work/example") >"$work/example.out" 2>&1; then
      fail "$(basename "$page"), example $n fails:"
      cat "$work/example" "$work/example.out"
    fi
  done
done

[ "$failed" -eq 0 ] || exit 1
echo "examples: the README's and the manual pages' examples do what they show"
