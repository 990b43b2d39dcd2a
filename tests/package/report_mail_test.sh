#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The report of a failed night reaches a local user at once through
# Debian's exim4, the mailer that the package's dependencies bring: the
# report's program runs as the report unit runs it (the user news, inside
# the unit's sandbox as its ProtectHome=, ProtectSystem= and PrivateTmp=
# lines make it), with no queue runner, and the mail must be in the user's
# mailbox when the program has ended, the queue empty.  exim4 delivers to
# a local user in the process that sendmail starts, so a sandbox that
# hides the home directories, or a delivery left to the background or to
# the queue, fails here.  fendlow-nightly --test-report's report goes the
# same way.
#
# It runs in this machine's own root under a copy-on-write layer in a mount
# namespace of its own, as the package test does, and installs
# exim4-daemon-light there (no daemon is started; the machine itself is
# never changed).  Without root, a mount namespace or a package source for
# exim4 it is skipped (status 77) with the reason.
# Usage: report_mail_test.sh SOURCE_DIR
set -euo pipefail
top=$1
. "$(dirname "$0")/own_root.sh"
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

if [ "$(id -u)" -ne 0 ]; then
  echo "report mail test: needs root for a root of its own, skipped"
  exit 77
fi
layer=$work/layer
root=$work/root
mkdir -p "$work/bin"
if ! own_root_possible "$layer" "$root" "$work/mount.err"; then
  echo "report mail test: this machine cannot make a root of its own ($(head -n 1 "$work/mount.err")), skipped"
  exit 77
fi
cp "$top/packaging/nightly-report.sh" "$work/nightly-report"
cp "$top/packaging/fendlow-nightly-report@.service" "$work/unit"

# What the report reads of systemd: the unit's last run and its lines.
cat >"$work/bin/systemctl" <<'EOF'
#!/bin/sh
case "$*" in
*InvocationID*) echo 0123abcd ;;
*Result*) echo exit-code ;;
*ExecMainStatus*) echo 2 ;;
esac
EOF
cat >"$work/bin/journalctl" <<'EOF'
#!/bin/sh
echo "Dec 24 02:30:01 host fendlow-nightly[1]: fendlow-nightly: fendlow endete mit Status 2; die letzten Zeilen von /var/lib/fendlow/fendlow.log:"
echo "Dec 24 02:30:01 host fendlow-nightly[1]:     Die Datenbank /var/lib/fendlow/fendlow.gdb kann nicht geöffnet werden"
EOF
chmod 755 "$work/bin/systemctl" "$work/bin/journalctl" "$work/nightly-report"

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
fail() {
  echo "report mail test: $*" >&2
  exit 1
}
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
# No service starts in this root: exim4 runs only as sendmail.
printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
chmod 755 /usr/sbin/policy-rc.d
if ! dpkg -s exim4-daemon-light >/dev/null 2>&1; then
  if ! apt-get install -y -qq --no-install-recommends exim4-daemon-light >/pkg/apt.out 2>&1; then
    apt-get update -qq >/pkg/apt-update.out 2>&1 || true
    if ! apt-get install -y -qq --no-install-recommends exim4-daemon-light >/pkg/apt.out 2>&1; then
      echo "report mail test: exim4-daemon-light cannot be installed here ($(grep -m 1 '^E:' /pkg/apt.out || tail -n 1 /pkg/apt.out)), skipped"
      exit 77
    fi
  fi
fi
# Debian's configuration as installed: local delivery only.
if ! grep -q "^dc_eximconfig_configtype='local'" /etc/exim4/update-exim4.conf.conf; then
  sed -i "s/^dc_eximconfig_configtype=.*/dc_eximconfig_configtype='local'/" /etc/exim4/update-exim4.conf.conf
  update-exim4.conf
fi

# A local user of a name of its own, with a home directory.
user=fdlmail$$
while getent passwd "$user" >/dev/null; do
  user=$user$RANDOM
done
useradd --create-home --shell /bin/sh "$user"
rm -f "/var/mail/$user"
printf 'MAILTO=%s\n' "$user" >/pkg/default

# The unit's sandbox, as far as it touches the file system.
setting() {
  sed -n "s/^$1=//p" /pkg/unit | tail -n 1
}
protect_home=$(setting ProtectHome)
protect_system=$(setting ProtectSystem)
private_tmp=$(setting PrivateTmp)
cat >/pkg/sandbox.sh <<EOF
set -e
case "$protect_home" in
yes | true) for dir in /home /root /run/user; do [ ! -d \$dir ] || mount -t tmpfs -o ro,mode=000 tmpfs \$dir; done ;;
read-only) for dir in /home /root /run/user; do [ ! -d \$dir ] || { mount --bind \$dir \$dir; mount -o remount,bind,ro \$dir; }; done ;;
tmpfs) for dir in /home /root /run/user; do [ ! -d \$dir ] || mount -t tmpfs -o mode=755 tmpfs \$dir; done ;;
esac
case "$protect_system" in
yes | true) dirs="/usr /boot" ;;
full) dirs="/usr /boot /etc" ;;
strict) dirs="/" ;;
*) dirs= ;;
esac
for dir in \$dirs; do
  [ ! -d \$dir ] || { mount --bind \$dir \$dir; mount -o remount,bind,ro \$dir; }
done
case "$private_tmp" in
yes | true) mount -t tmpfs tmpfs /tmp; mount -t tmpfs tmpfs /var/tmp ;;
esac
exec setpriv --reuid=news --regid=news --init-groups -- \
  env PATH=/pkg/bin:/usr/bin:/bin FENDLOW_DEFAULTS=/pkg/default LC_ALL=C.UTF-8 /pkg/nightly-report "\$1"
EOF

# report UNIT SUBJECT: the report's program in the sandbox; then the mail
# with SUBJECT must be in the user's mailbox, and nothing in the queue.
report() {
  local status=0
  unshare --mount --propagation private sh /pkg/sandbox.sh "$1" >/pkg/report.out 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat /pkg/report.out; fail "$1: nightly-report ended with status $status"; }
  local mailbox=
  if [ -f "/var/mail/$user" ]; then
    mailbox=$(cat "/var/mail/$user")
  fi
  if [[ $mailbox != *"Subject: $2"* ]]; then
    echo "exim4's log:" >&2
    cat /var/log/exim4/mainlog >&2 2>/dev/null || true
    fail "$1: the report is not in /var/mail/$user when nightly-report has ended"
  fi
  local queued
  queued=$(exim4 -bpc)
  [ "$queued" = 0 ] || { exim4 -bp >&2; fail "$1: $queued mails are left in the queue"; }
}
report fendlow-nightly.service "fendlow-nightly.service on $(uname -n): exit-code, status 2"
report test "Test report: fendlow-nightly.service on $(uname -n): exit-code, status 2"
mailbox=$(cat "/var/mail/$user")
[[ $mailbox == *"Die Datenbank /var/lib/fendlow/fendlow.gdb kann nicht geöffnet werden"* ]] \
  || fail "the report lacks the night's lines"
userdel --remove "$user" 2>/dev/null || true
INSIDE

status=0
in_own_root "$layer" "$root" "$work" inside.sh || status=$?
if [ "$status" -eq 77 ]; then
  exit 77
fi
[ "$status" -eq 0 ] || { echo "report mail test: in the root of its own (above)" >&2; exit 1; }
echo "report mail test: the report of a failed night and --test-report's reached a local user through exim4 at once"
