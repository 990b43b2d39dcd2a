#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The batch's command line: --help and --version answer on the standard
# output with status 0; anything else is refused with the usage on the
# error output and status 2, and no night runs.
# Usage: command_line_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW VERSION
. "$(dirname "$0")/support.sh"
version=$1

fresh
day 1
night --help
expect_status 0 "--help"
expect_text "$work/stdout" "Aufruf: fendlow-nightly [--check | --test-report | --help | --version]" "--help"
[ ! -s "$work/stderr" ] || fail "--help wrote on the error output"

night --version
expect_status 0 "--version"
expect_line "$work/stdout" "fendlow-nightly $version" "--version"

for words in "--bogus" "-h" "help" "--check --help" "--help --version" "-" ""; do
  # shellcheck disable=SC2086  # the words of a case
  night $words x
  expect_status 2 "\"$words x\""
  expect_text "$work/stderr" "Aufruf: fendlow-nightly" "\"$words x\""
  [ ! -s "$work/stdout" ] || fail "\"$words x\": the usage went to the standard output"
done
night --bogus
expect_status 2 "--bogus"

# None of them ran the night.
[ ! -e "$batch_log" ] && [ ! -e "$db/fendlow.log" ] && [ -e "$out/outfile.txt" ] && [ ! -e "$out/outfile.fdl" ] \
  || fail "a refused command line ran the night"
done_testing
