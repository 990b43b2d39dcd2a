#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A snapshot set aside: every good night reports it with its size and age
# until it is gone; --aside-diff lists the records it holds that its
# database lacks, --aside-take takes them over, and after that the aside
# holds nothing the database lacks.  A file that is no snapshot set aside
# is refused.  The helper under test comes from FENDLOW_ASIDE_UNDER_TEST.
# Usage: aside_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW VERSION
. "$(dirname "$0")/support.sh"
if [ -z "${FENDLOW_ASIDE_UNDER_TEST-}" ]; then
  echo "no FENDLOW_ASIDE_UNDER_TEST: the helper of the batch is not named"
  exit 77
fi
aside_tool=$work/programs/fendlow-aside
cp "$FENDLOW_ASIDE_UNDER_TEST" "$aside_tool"
chmod 755 "$aside_tool"

fresh
setting "FENDLOW_ASIDE=$aside_tool" "FENDLOW_OPTIONS=-f"
# The database before the second day, and after it: the aside is the
# later one, the database the earlier one (restored by hand, say).
day 1
night
expect_status 0 "day 1"
cp "$db/fendlow.gdb" "$work/day1.gdb"
day 2
night
expect_status 0 "day 2"
mv "$db/fendlow.gdb" "$db/fendlow.gdb.snap.aside"
cp "$work/day1.gdb" "$db/fendlow.gdb"
aside=$(cd "$db" && pwd -P)/fendlow.gdb.snap.aside

night --aside-diff "$db/fendlow.gdb.snap.aside"
expect_status 0 "--aside-diff"
missing=$(grep -c '@' "$work/stdout")
[ "$missing" -gt 0 ] || fail "--aside-diff lists no record of day 2"
expect_line "$work/stdout" "$missing Einträge der Sicherungskopie $aside fehlen in ${aside%.snap.aside}" "--aside-diff"
expect_utf8 "$work/stdout" "--aside-diff"
cp "$work/stdout" "$work/diff.out"
cmp -s "$db/fendlow.gdb" "$work/day1.gdb" || fail "--aside-diff changed the database"

night --aside-take "$db/fendlow.gdb.snap.aside"
expect_status 0 "--aside-take"
expect_line "$work/stdout" "$missing Einträge aus $aside in ${aside%.snap.aside} übernommen" "--aside-take"
diff <(head -n "$missing" "$work/diff.out") <(head -n "$missing" "$work/stdout") >/dev/null \
  || fail "--aside-take took other records than --aside-diff listed"
night --aside-diff "$db/fendlow.gdb.snap.aside"
expect_line "$work/stdout" "0 Einträge der Sicherungskopie $aside fehlen in ${aside%.snap.aside}" "after --aside-take"
if command -v gdbmtool >/dev/null; then
  [ "$(gdbmtool -r "$db/fendlow.gdb" count)" = "$(gdbmtool -r "$db/fendlow.gdb.snap.aside" count)" ] \
    || fail "after --aside-take the database lacks records of the aside"
fi

# A good night names the aside until it is gone.
day 1
night
expect_status 3 "a night with an aside"
expect_text "$work/stderr" "Beiseite liegt noch $aside (" "a night with an aside"
expect_text "$work/stderr" " KB, seit heute): bitte vergleichen und entfernen" "a night with an aside"
rm "$db/fendlow.gdb.snap.aside"
day 2
night
expect_status 0 "the aside removed"
expect_quiet "the aside removed"

# What is no snapshot set aside is refused, and changes nothing.
cp "$db/fendlow.gdb" "$db/fendlow.gdb.copy"
night --aside-take "$db/fendlow.gdb.copy"
expect_status 2 "a copy of the sysop's"
expect_text "$work/stderr" "fendlow.gdb.copy ist keine beiseitegelegte Sicherungskopie" "a copy of the sysop's"
night --aside-diff
expect_status 2 "--aside-diff without a file"
expect_text "$work/stderr" "Aufruf: fendlow-nightly" "--aside-diff without a file"
done_testing
