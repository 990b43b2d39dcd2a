#!/usr/bin/env bash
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

# The system's texts use an 8-bit character set; show its umlauts as UTF-8.
show() {
  sed -e 's/\x84/ä/g; s/\x94/ö/g; s/\x81/ü/g; s/\x8e/Ä/g; s/\x99/Ö/g; s/\x9a/Ü/g; s/\x9e/ß/g' \
      -e 's/\r$//' "$1"
}

for day in "$top"/examples/outfile-*.txt; do
  name=$(basename "$day")
  echo "==> fendlow -d db -i out    (outfile: examples/$name)"
  cp "$day" "$work/out/outfile.txt"
  (cd "$work" && TZ=UTC "$fendlow" -d db -i out -N -k)
  echo "--- db/fendlow.log"
  show "$work/db/fendlow.log"
  echo "--- new out/outfile.txt"
  show "$work/out/outfile.txt"
  echo
done
