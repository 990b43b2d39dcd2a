#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the linker over the demo outfiles in examples/, in a temporary copy,
# and shows the run logs and the new outfiles.  examples/ is never changed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" "$top/build"
cmake --build "$top/build" -j"$(nproc)" --target fendlow >/dev/null
fendlow="$top/build/src/linker/fendlow"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/db" "$work/out"
# -f keeps the Fido CRC database db/skellan.gdb as well: day 2 holds a reply
# from FidoNet that names its parent only by the CRC of its Message-ID.
# -E reads the umlaut setting for the Maus IDs of chain lines.
cp "$top/examples/extern.cfg" "$work/extern.cfg"

# The system's texts use an 8-bit character set; show its umlauts as UTF-8.
show() {
  sed -e 's/\x84/ä/g; s/\x94/ö/g; s/\x81/ü/g; s/\x8e/Ä/g; s/\x99/Ö/g; s/\x9a/Ü/g; s/\x9e/ß/g' \
      -e 's/\r$//' "$1"
}

for day in "$top"/examples/outfile-*.txt; do
  name=$(basename "$day")
  echo "==> fendlow -d db -i out -f -E extern.cfg -N -k    (outfile: examples/$name)"
  cp "$day" "$work/out/outfile.txt"
  (cd "$work" && TZ=UTC "$fendlow" -d db -i out -f -E extern.cfg -N -k)
  echo "--- db/fendlow.log"
  show "$work/db/fendlow.log"
  echo "--- new out/outfile.txt"
  show "$work/out/outfile.txt"
  echo
done
