#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The gateway keeps its outfile: the batch as news with the service's one
# capability (CAP_CHOWN, also the bounding set, no new privileges) gives the
# new outfile the owner, group and mode of the gateway's, and the gateway
# can append to it; without the capability the run goes on and the batch
# reports the log's warning.  Needs root (to be news and another user);
# else skipped.
# Usage: owner_test.sh NIGHTLY SOURCE_DIR FENDLOW REORGFENDLOW
. "$(dirname "$0")/support.sh"
if [ "$(id -u)" -ne 0 ] || ! id news >/dev/null 2>&1 || ! command -v setpriv >/dev/null; then
  echo "owner test: needs root, the user news and setpriv; skipped"
  exit 77
fi
gateway=4711  # the gateway's user; its group is news

# as_news CAPABILITIES COMMAND...: COMMAND as news with the capabilities
# (setpriv's list, such as +chown, or none) and nothing else.
as_news() {
  local capabilities=$1
  shift
  setpriv --reuid=news --regid=news --init-groups --no-new-privs \
    ${capabilities:+--inh-caps "$capabilities" --ambient-caps "$capabilities"} \
    --bounding-set "-all${capabilities:+,$capabilities}" -- \
    env PATH="$PATH" TZ=UTC LC_ALL=C.UTF-8 FENDLOW_DEFAULTS="$FENDLOW_DEFAULTS" "$@"
}

# label | capabilities | outfile mode | status | owner of the new outfile
cases='the service (CAP_CHOWN)|+chown|0660|0|4711:news 660
the service, an outfile that the group only reads|+chown|0640|0|4711:news 640
the service, an outfile with the set-group-ID bit|+chown|2660|0|4711:news 2660
no capability||0660|3|@NEWS@:news 660'
while IFS='|' read -r label capabilities mode expected owner; do
  owner=${owner/@NEWS@/$(id -u news)}
  fresh
  chown news:news "$db" "$work/night/log"
  chown "$gateway:news" "$out"
  chmod 2775 "$out"
  day 1
  chown "$gateway:news" "$out/outfile.txt"
  chmod "$mode" "$out/outfile.txt"
  status=0
  as_news "$capabilities" "$nightly" >"$work/stdout" 2>"$work/stderr" || status=$?
  expect_status "$expected" "$label"
  [ "$(stat -c '%u:%G %a' "$out/outfile.txt")" = "$owner" ] \
    || fail "$label: the new outfile is $(stat -c '%u:%G %a' "$out/outfile.txt"), not $owner"
  grep -q $'^-A10001@GW1\r$' "$out/outfile.txt" || fail "$label: not threaded"
  if [ "$expected" -eq 0 ]; then
    expect_quiet "$label"
    setpriv --reuid="$gateway" --regid=news --clear-groups -- sh -c 'printf "#A9@GW1\r\n" >>"$1"' - "$out/outfile.txt" \
      || fail "$label: the gateway cannot append to its outfile"
  else
    expect_text "$work/stderr" "    Warnung: Rechte, Besitzer und Gruppe von $out/outfile.txt lassen sich nicht auf $out/outfile.txt.tmp übertragen: Operation not permitted" "$label"
  fi
done <<<"$cases"
done_testing
