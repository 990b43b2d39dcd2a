#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a build folder, checks its control fields
# and contents, unpacks it and runs what it holds as a sysop would: the
# packaged fendlow on the demo outfiles, then the packaged nightly batch
# script with its paths set to a scratch directory.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
top=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package test: $*" >&2
  exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.out" 2>&1; then
  cat "$work/cpack.out"
  fail "cpack -G DEB failed"
fi
debs=("$work"/pkg/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "expected one .deb, got: ${debs[*]}"
fi
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = fendlow ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q 'libgdbm6' || fail "Depends lacks libgdbm6"

dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/contents"
for file in ./usr/bin/fendlow \
            ./usr/share/man/man1/fendlow.1.gz \
            ./usr/share/man/man5/fendlow.5.gz \
            ./usr/share/doc/fendlow/README.md \
            ./usr/share/doc/fendlow/examples/nightly.sh \
            ./usr/share/doc/fendlow/examples/outfile-1.txt; do
  grep -qxF "$file" "$work/contents" || fail "$file is not in the package"
done
# A program that is built ships with its page.
for program in reorgfendlow morlune; do
  if grep -qxF "./usr/bin/$program" "$work/contents"; then
    grep -qxF "./usr/share/man/man1/$program.1.gz" "$work/contents" || fail "$program without its page"
  fi
done

root=$work/root
dpkg-deb -x "$deb" "$root"
zcat "$root/usr/share/man/man1/fendlow.1.gz" | grep -q '^\.TH FENDLOW 1 ' || fail "fendlow.1.gz"

# The packaged linker on the two demo days: the reply of day 1 and the
# replies of day 2 get their chain lines.
demo=$work/demo
mkdir -p "$demo/db" "$demo/out"
expect_chain() {
  grep -q $'^-'"$1"$'\r$' "$demo/out/outfile.txt" || fail "no chain line -$1 after $2"
}
cp "$top/examples/outfile-1.txt" "$demo/out/outfile.txt"
(cd "$demo" && "$root/usr/bin/fendlow" -d db -i out -N) || fail "fendlow on day 1: status $?"
expect_chain A10001@GW1 "day 1"
cp "$top/examples/outfile-2.txt" "$demo/out/outfile.txt"
(cd "$demo" && "$root/usr/bin/fendlow" -d db -i out -N) || fail "fendlow on day 2: status $?"
expect_chain A10003@GW1 "day 2"
grep -aq 'Verkettungen hergestellt' "$demo/db/fendlow.log" || fail "no statistics in fendlow.log"

# The packaged batch script, copied and pointed at a scratch directory.
night=$work/night
mkdir -p "$night/out"
cp "$root/usr/share/doc/fendlow/examples/nightly.sh" "$night/nightly.sh"
cp "$top/examples/outfile-1.txt" "$night/out/outfile.txt"
DB_DIR=$night/db OUT_DIR=$night/out BATCH_LOG=$night/log/nightly.log \
  FENDLOW=$root/usr/bin/fendlow REORGFENDLOW=$root/usr/bin/reorgfendlow \
  bash "$night/nightly.sh" || fail "nightly.sh: status $?"
grep -q $'^-A10001@GW1\r$' "$night/out/outfile.txt" || fail "nightly.sh left no chain line"
grep -q '^==== .*  fendlow.log$' "$night/log/nightly.log" || fail "nightly.sh kept no fendlow.log"
grep -q 'Verkettungen hergestellt' "$night/log/nightly.log" || fail "no statistics in the batch log"
if [ -x "$root/usr/bin/reorgfendlow" ]; then
  grep -q '^==== .*  rfendlow.log$' "$night/log/nightly.log" || fail "nightly.sh kept no rfendlow.log"
fi
echo "package test: $(basename "$deb") installs and runs"
