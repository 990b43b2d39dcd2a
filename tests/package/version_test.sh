#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One version everywhere: the programs' banners, the .TH lines of the built
# manual pages, the nightly batch's --version, the package's version and
# the top entry of Debian's changelog all give the project's version and
# release date; and that entry is this release's own, above the one before.
# Usage: version_test.sh VERSION DATE BUILD_DIR SOURCE_DIR NIGHTLY PROGRAM...
set -uo pipefail
version=$1 date=$2 build=$3 top=$4 nightly=$5
shift 5
day=$(date -u -d "$date" +%d.%m.%y)
failed=0
fail() {
  echo "version test: $*" >&2
  failed=1
}

for program in "$@"; do
  banner=$("$program" 2>/dev/null | head -n 1)
  [[ $banner =~ ^[A-Za-z]+\ $version\ $day$ ]] || fail "$(basename "$program"): banner \"$banner\", not $version $day"
done
for page in "$build"/man/*.gz "$build"/packaging/*.8.gz; do
  heading=$(zcat "$page" | grep '^\.TH ')
  [[ $heading == ".TH "*" $date \"fendlow $version\" "* ]] || fail "$(basename "$page"): $heading"
done
[ "$(bash "$nightly" --version)" = "fendlow-nightly $version $day" ] || fail "fendlow-nightly --version: $(bash "$nightly" --version)"
grep -qx "set(CPACK_PACKAGE_VERSION \"$version\")" "$build/CPackConfig.cmake" \
  || fail "the package: $(grep 'CPACK_PACKAGE_VERSION ' "$build/CPackConfig.cmake")"
entry=$(head -n 1 "$top/packaging/changelog")
[[ $entry == "fendlow ($version) "* ]] || fail "the changelog's top entry is $entry"
stamp=$(sed -n 's/^ -- .*>  //p' "$top/packaging/changelog" | head -n 1)
[ "$(date -u -d "$stamp" +%F)" = "$date" ] || fail "the changelog's top entry is of $stamp, the release of $date"
# Each release its own entry: no version twice, the top one the newest.
versions=$(sed -n 's/^fendlow (\([^)]*\)).*/\1/p' "$top/packaging/changelog")
[ -z "$(sort <<<"$versions" | uniq -d)" ] || fail "the changelog has two entries of $(sort <<<"$versions" | uniq -d | head -n 1)"
previous=$(sed -n 2p <<<"$versions")
if [ -n "$previous" ]; then
  if command -v dpkg >/dev/null; then
    dpkg --compare-versions "$version" gt "$previous" || fail "the release $version is not above the one before, $previous"
  fi
  stamps=$(sed -n 's/^ -- .*>  //p' "$top/packaging/changelog")
  [ "$(date -u -d "$(sed -n 1p <<<"$stamps")" +%s)" -gt "$(date -u -d "$(sed -n 2p <<<"$stamps")" +%s)" ] \
    || fail "the changelog's top entry is not later than the one before"
fi
[ "$failed" -eq 0 ] && echo "version test: $version of $date everywhere"
exit "$failed"
