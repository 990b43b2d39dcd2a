#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The layer rule in the sources' own words: every #include "..." under src/
# names LAYER/name.h of common/, db/ or the file's own folder.  The include
# folders of the build keep the rule for the compiler; this also catches
# what they cannot see, such as "../linker/x.h" or a header named without
# its layer.  Usage: includes_test.sh SOURCE_DIR
set -euo pipefail
cd "$1/src"
status=0
while IFS= read -r hit; do
  file=${hit%%:*}
  layer=${file%%/*}
  name=$(sed -n 's/^[^"]*"\([^"]*\)".*/\1/p' <<<"${hit#*:*:}")
  case $name in
    common/*.h | db/*.h | "$layer"/*.h)
      case $name in */*/* | *..*) ;; *) continue ;; esac ;;
  esac
  echo "$hit: includes $name (a program includes common/, db/ and its own folder)"
  status=1
done < <(grep -rn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- */)
exit $status
