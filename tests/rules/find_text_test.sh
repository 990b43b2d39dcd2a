#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/find-text finds a text from its UTF-8: the message that a sysop
# reads in the batch's mail in the sources (as escapes), the manual pages
# (troff) and the README, also from the whole logged line with its file
# name; a usage line with an umlaut beside a hex digit; and nothing for a
# text that no program writes.  Usage: find_text_test.sh SOURCE_DIR
set -uo pipefail
find_text=$1/scripts/find-text
status=0

# expect TEXT PATTERN...: find-text TEXT succeeds and prints, for each
# extended regular expression PATTERN, a line that matches it.
expect() {
  local text=$1 out pattern
  shift
  if ! out=$(bash "$find_text" "$text" 2>/dev/null); then
    echo "find-text \"$text\" found nothing"
    status=1
    return
  fi
  for pattern in "$@"; do
    if ! grep -qE -e "$pattern" <<<"$out"; then
      echo "find-text \"$text\": no line like $pattern in:"
      printf '%s\n' "$out"
      status=1
    fi
  done
}

open_source='^src/[a-z]+/[a-z_]+\.cpp:[0-9]+:.*"Fehler beim \\x99" "ffnen von %s: %s\\n"'
open_page='^man/[a-z]+\.1:[0-9]+:.*Fehler beim \\\(:Offnen von '
open_readme='^README\.md:[0-9]+:.*`Fehler beim Öffnen von \.\.\.: '
expect "Fehler beim Öffnen von" "$open_source" "$open_page" "$open_readme"
expect "Fehler beim Öffnen von ./db/fendlow.gdb: File open error" "$open_source" "$open_page"
expect "Setze die Größe der OutFile Puffer" \
  '^src/linker/command_line\.cpp:[0-9]+:.*Setze die Gr\\x94\\x9e" "e der OutFile Puffer'

# Put together here, so that this file does not hold it either.
nothing="Keine Nachricht ""wie diese"
if out=$(bash "$find_text" "$nothing" 2>/dev/null) || [ -n "$out" ]; then
  echo "find-text found a text that no program writes: $out"
  status=1
fi
exit $status
