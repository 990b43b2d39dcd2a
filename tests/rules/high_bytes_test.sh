#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The texts are 8-bit bytes written as escapes: no file under src/ holds a
# byte of 0x80 or above (a UTF-8 umlaut in a literal would put two bytes
# into the output).  Usage: high_bytes_test.sh SOURCE_DIR
set -euo pipefail
src=$1/src
if found=$(LC_ALL=C grep -rnP '[\x80-\xFF]' "$src"); then
  printf '%s\n' "bytes of 0x80 or above under src/ (write them as escapes: \"\\x99\" \"ffnen\"):"
  printf '%s\n' "$found"
  exit 1
fi
