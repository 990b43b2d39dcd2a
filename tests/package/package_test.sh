#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a build folder, checks its control fields
# and contents and runs lintian on it, then installs it as a sysop would:
# `apt-get install ./fendlow_*.deb` in a root of its own, where the units
# are verified, the nightly batch runs as news with the service's one
# capability on the demo outfiles of a gateway user, and a purge must leave
# nothing but the databases.  The version of the package is that of the
# programs' banners, the manual pages and the batch.  No pipeline here has
# a reader that may stop before its writer is done (grep -q, head): under
# pipefail the writer's SIGPIPE would fail the test at random; what a
# command prints is read into a variable or a file first.
#
# That root is this machine's own root under a copy-on-write layer
# (overlayfs, in a mount namespace of its own): the package's maintainer
# scripts, apt and dpkg run for real, the machine itself is never changed,
# and the layer shows every file the package left behind.  It needs root;
# without it only the first half runs and the test counts as skipped
# (status 77).
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
top=$2
. "$(dirname "$0")/own_root.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package test: $*" >&2
  exit 1
}

# ---- The package file ---------------------------------------------------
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
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libgdbm6* ]] || fail "Depends lacks libgdbm6: $depends"
version=$(dpkg-deb -f "$deb" Version)

dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/contents"
for file in ./usr/bin/fendlow \
            ./usr/sbin/fendlow-nightly \
            ./usr/share/man/man1/fendlow.1.gz \
            ./usr/share/man/man5/fendlow.5.gz \
            ./usr/share/man/man8/fendlow-nightly.8.gz \
            ./usr/share/doc/fendlow/README.md \
            ./usr/share/doc/fendlow/copyright \
            ./usr/share/doc/fendlow/changelog.gz \
            ./usr/share/doc/fendlow/examples/nightly.sh \
            ./usr/share/doc/fendlow/examples/outfile-1.txt \
            ./usr/share/fendlow/default \
            ./etc/logrotate.d/fendlow \
            ./lib/systemd/system/fendlow-nightly.service \
            ./lib/systemd/system/fendlow-nightly.timer \
            ./lib/systemd/system/fendlow-nightly-report@.service \
            ./usr/libexec/fendlow/nightly-report \
            ./usr/lib/tmpfiles.d/fendlow.conf; do
  grep -qxF "$file" "$work/contents" || fail "$file is not in the package"
done
# A program that is built ships with its page.
for program in reorgfendlow morlune; do
  if grep -qxF "./usr/bin/$program" "$work/contents"; then
    grep -qxF "./usr/share/man/man1/$program.1.gz" "$work/contents" || fail "$program without its page"
  fi
done
dpkg-deb --ctrl-tarfile "$deb" >"$work/control.tar"
tar -xOf "$work/control.tar" ./conffiles >"$work/conffiles"
printf '/etc/logrotate.d/fendlow\n' >"$work/conffiles.expected"
cmp -s "$work/conffiles.expected" "$work/conffiles" \
  || fail "conffiles: $(cat "$work/conffiles")"

unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
page=$(zcat "$unpacked/usr/share/man/man1/fendlow.1.gz")
[[ $page == .TH\ FENDLOW\ 1\ * || $page == *$'\n'.TH\ FENDLOW\ 1\ * ]] || fail "fendlow.1.gz"
changelog=$(zcat "$unpacked/usr/share/doc/fendlow/changelog.gz")
changelog_version=$(sed -n '1s/^fendlow (\([^)]*\)).*/\1/p' <<<"$changelog")
[ "$changelog_version" = "$version" ] || fail "changelog names $changelog_version, the package is $version"
# One version in everything the package holds.
for program in fendlow reorgfendlow morlune; do
  [ -x "$unpacked/usr/bin/$program" ] || continue
  banner=$("$unpacked/usr/bin/$program" 2>/dev/null || true)  # the usage: status 2
  banner=${banner%%$'\n'*}
  [[ $banner =~ ^[A-Za-z]+\ $version\ [0-9]{2}\.[0-9]{2}\.[0-9]{2}$ ]] || fail "$program's banner \"$banner\", the package is $version"
done
for page in "$unpacked"/usr/share/man/man*/*.gz; do
  zcat "$page" >"$work/page"
  grep -q "^\.TH [^ ]* [0-9] [0-9-]* \"fendlow $version\"" "$work/page" || fail "$(basename "$page"): $(grep '^\.TH' "$work/page")"
done
[ "$(bash "$unpacked/usr/sbin/fendlow-nightly" --version)" = "fendlow-nightly $version ${banner##* }" ] \
  || fail "fendlow-nightly --version: $(bash "$unpacked/usr/sbin/fendlow-nightly" --version)"
cmp -s "$unpacked/usr/sbin/fendlow-nightly" "$unpacked/usr/share/doc/fendlow/examples/nightly.sh" \
  || fail "the example nightly.sh is not the installed batch"

# Nothing at all, not even at the level of information.
lintian --allow-root --display-info "$deb" >"$work/lintian.out" 2>&1 || true
if [ -s "$work/lintian.out" ]; then
  cat "$work/lintian.out"
  fail "lintian reports the lines above"
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: $(basename "$deb") is lintian-clean; installing it needs root, skipped"
  exit 77
fi

# ---- Installed in a root of its own ------------------------------------
# The steps inside the root run as one script in a private mount namespace;
# the layer's files are checked outside afterwards.
layer=$work/layer
root=$work/root

# A machine that gives root no mount namespace or no overlayfs (a container
# without the capability) cannot make that root: skipped, as without root.
if ! own_root_possible "$layer" "$root" "$work/mount.err"; then
  echo "package test: $(basename "$deb") is lintian-clean; this machine cannot make a root of its own" \
    "($(head -n 1 "$work/mount.err")), skipped"
  exit 77
fi
cp "$deb" "$work/fendlow.deb"
# The release before, as it was packaged: version 1.0.0, its settings
# /etc/default/fendlow a conffile of another text.
dpkg-deb -R "$deb" "$work/earlier"
sed -i 's/^Version: .*/Version: 1.0.0/' "$work/earlier/DEBIAN/control"
mkdir -p "$work/earlier/etc/default"
{ echo "# The settings of the release before."; cat "$work/earlier/usr/share/fendlow/default"; } \
  >"$work/earlier/etc/default/fendlow"
echo /etc/default/fendlow >>"$work/earlier/DEBIAN/conffiles"
dpkg-deb --root-owner-group -b "$work/earlier" "$work/earlier.deb" >/dev/null
cp "$top/examples/outfile-1.txt" "$top/examples/outfile-2.txt" "$work/"
# The tests' fault shim, to kill a night of the linker where a kill leaves
# the states that the batch must finish.
cp "${FENDLOW_TEST_SHIM:?the fault shim of the tests}" "$work/fault_shim.so"

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
fail() {
  echo "package test: $*" >&2
  exit 1
}
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
# A package of the same name from an earlier try on this machine is
# purged first, and so are its directories (in the layer only).
if dpkg -s fendlow >/dev/null 2>&1; then
  apt-get purge -y -qq fendlow >/dev/null
fi
rm -rf /var/lib/fendlow /var/log/fendlow /etc/default/fendlow /var/spool/gateway

# An upgrade from the release before over settings that the sysop edited:
# no question, his settings kept and read by the batch.
dpkg -i /pkg/earlier.deb >/pkg/dpkg-earlier.out 2>&1 || { cat /pkg/dpkg-earlier.out; fail "installing the release before failed"; }
sed -i 's|^#ID_DAYS=14$|ID_DAYS=30|' /etc/default/fendlow
grep -qx 'ID_DAYS=30' /etc/default/fendlow || fail "no ID_DAYS line to edit"
cp /etc/default/fendlow /pkg/edited
apt-get install -y -qq --no-install-recommends /pkg/fendlow.deb </dev/null >/pkg/apt-upgrade.out 2>&1 \
  || { cat /pkg/apt-upgrade.out; fail "apt-get install of the new release over the one before failed"; }
! grep -q -e "Configuration file" -e "conffile" /pkg/apt-upgrade.out || { cat /pkg/apt-upgrade.out; fail "the upgrade asked about the settings"; }
[ "$(dpkg-query -W -f='${Version}' fendlow)" != 1.0.0 ] || fail "the upgrade left the release before installed"
cmp -s /pkg/edited /etc/default/fendlow || fail "the upgrade changed /etc/default/fendlow"
runuser -u news -- fendlow-nightly --check >/pkg/check-upgraded.out 2>&1 || true
grep -q '^ok      reorgfendlow -t 30 -f 14 -s' /pkg/check-upgraded.out \
  || { cat /pkg/check-upgraded.out; fail "the batch does not read the kept settings"; }
apt-get purge -y -qq fendlow >/pkg/apt-purge-upgraded.out 2>&1 || { cat /pkg/apt-purge-upgraded.out; fail "purge after the upgrade"; }
[ ! -e /etc/default/fendlow ] || fail "the purge left /etc/default/fendlow"
rm -rf /var/lib/fendlow /var/log/fendlow

apt-get install -y -qq --no-install-recommends /pkg/fendlow.deb >/pkg/apt-install.out 2>&1 \
  || { cat /pkg/apt-install.out; fail "apt-get install failed"; }
cmp -s /usr/share/fendlow/default /etc/default/fendlow || fail "a first install made no /etc/default/fendlow of the description"

for dir in /var/lib/fendlow /var/log/fendlow; do
  [ "$(stat -c '%U:%G %a' "$dir")" = "news:news 755" ] || fail "$dir: $(stat -c '%U:%G %a' "$dir")"
done
[ "$(systemctl is-enabled fendlow-nightly.timer 2>/dev/null)" = disabled ] \
  || fail "the timer is not installed disabled"
systemd-analyze verify /lib/systemd/system/fendlow-nightly.service \
  /lib/systemd/system/fendlow-nightly.timer /lib/systemd/system/fendlow-nightly-report@.service >/pkg/verify.out 2>&1 \
  || { cat /pkg/verify.out; fail "systemd-analyze verify"; }
if [ -s /pkg/verify.out ]; then
  cat /pkg/verify.out
  fail "systemd-analyze verify has remarks"
fi

# The gateway's user, of a name of its own (the machine may have a user
# gateway of its own: a gateway host), and its directory (group news,
# which the gateway's files inherit, writable by the group), and the
# sysop's settings.
gateway=fdltest-gw$$
while getent passwd "$gateway" >/dev/null; do
  gateway=$gateway$RANDOM
done
useradd --system --gid news --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$gateway"
install -d -o "$gateway" -g news -m 2775 /var/spool/gateway/out
# The node exporter's directory, as the machine has it or as its package
# makes it, which news may write as the README says (without ACLs).
metrics=/var/lib/prometheus/node-exporter
rm -f "$metrics/fendlow.prom"
install -d "$metrics"
chgrp news "$metrics"
chmod g+rwx "$metrics"
sed -i 's|^#FENDLOW_OPTIONS=.*|FENDLOW_OPTIONS="-N -f"|' /etc/default/fendlow
grep -qx 'FENDLOW_OPTIONS="-N -f"' /etc/default/fendlow || fail "no FENDLOW_OPTIONS line to edit"
runuser -u news -- fendlow-nightly --check >/pkg/check.out 2>&1 || { cat /pkg/check.out; fail "fendlow-nightly --check fails"; }
grep -q '^ok      OUT_DIR=/var/spool/gateway/out: news kann dort anlegen, umbenennen und löschen$' /pkg/check.out \
  || { cat /pkg/check.out; fail "--check does not check OUT_DIR"; }

# night NAME STATUS: one run of the batch as the service runs it: as news,
# with the capability CAP_CHOWN alone and no new privileges; its status must
# be STATUS, what it prints is kept in /pkg/NAME.out.
night() {
  local status=0
  setpriv --reuid=news --regid=news --init-groups --no-new-privs --inh-caps +chown --ambient-caps +chown \
    --bounding-set -all,+chown -- /usr/sbin/fendlow-nightly >"/pkg/$1.out" 2>&1 || status=$?
  [ "$status" -eq "$2" ] || { cat "/pkg/$1.out"; fail "$1: status $status, not $2"; }
}
# gateway_outfile DAY: the gateway's outfile of a demo day.
gateway_outfile() {
  install -o "$gateway" -g news -m 660 "/pkg/outfile-$1.txt" "$out"
}
# killed_linker: a night of the linker as the batch runs it, killed once it
# has moved the outfile to the backup and begun the new one; its record and
# files stay for the next night.
killed_linker() {
  local status=0 shim=/tmp/fendlow-test-shim.so
  install -m 755 /pkg/fault_shim.so "$shim"  # /pkg is root's alone
  setpriv --reuid=news --regid=news --init-groups --no-new-privs --inh-caps +chown --ambient-caps +chown \
    --bounding-set -all,+chown -- env LD_PRELOAD="$shim" FENDLOW_FAULT=kill:outfile.txt.tmp:1 \
    fendlow -d /var/lib/fendlow -i /var/spool/gateway/out -N -f >/pkg/killed.out 2>&1 || status=$?
  rm -f "$shim"
  [ "$status" -eq 137 ] || { cat /pkg/killed.out; fail "the killed linker: status $status, not 137"; }
  [ -e /var/spool/gateway/out/outfile.fdl ] && [ -e "$out.tmp" ] && [ ! -e "$out" ] \
    || fail "the killed linker did not leave its backup and marker"
}
sections() {
  grep -c "^==== .*  $1\$" /var/log/fendlow/nightly.log || true
}
out=/var/spool/gateway/out/outfile.txt
expect_chain() {
  grep -q $'^-'"$1"$'\r$' "$out" || fail "no chain line -$1 after $2"
}

# A fresh install before the gateway's first outfile: nothing to do, and
# nothing to say.
night fresh 0
[ ! -s /pkg/fresh.out ] || { cat /pkg/fresh.out; fail "the fresh night printed something"; }
[ ! -e /var/lib/fendlow/fendlow.gdb ] || fail "a database appeared without an outfile"
grep -q 'reorgfendlow nicht gestartet: noch keine /var/lib/fendlow/fendlow.gdb' /var/log/fendlow/nightly.log \
  || fail "the batch log does not say why reorgfendlow did not run"
grep -q '  kein Outfile in /var/spool/gateway/out, fendlow nicht gestartet$' /var/log/fendlow/nightly.log \
  || fail "the batch log does not say that there was no outfile"

# The two demo days.  The new outfile keeps the gateway's owner, group and
# mode, and the gateway can write on.
gateway_outfile 1
night day1 0
[ ! -s /pkg/day1.out ] || { cat /pkg/day1.out; fail "day 1 printed something"; }
expect_chain A10001@GW1 "day 1"
grep -q $'^nr\r$' "$out" || fail "no n line after day 1 (-N of /etc/default/fendlow)"
[ -e /var/lib/fendlow/skellan.gdb ] || fail "no skellan.gdb after day 1 (-f of /etc/default/fendlow)"
grep -aq 'Verkettungen hergestellt' /var/lib/fendlow/fendlow.log || fail "no statistics in fendlow.log"
grep -q 'Verkettungen hergestellt' /var/log/fendlow/nightly.log || fail "no statistics in the batch log"
[ "$(sections fendlow.log)" = 1 ] && [ "$(sections rfendlow.log)" = 1 ] \
  || fail "day 1: the batch log lacks a run log"
[ "$(stat -c '%U:%G %a' "$out")" = "$gateway:news 660" ] || fail "day 1: the outfile is $(stat -c '%U:%G %a' "$out")"
grep -qx 'fendlow_nightly_exit_status 0' "$metrics/fendlow.prom" || fail "day 1: no fendlow.prom in $metrics"
runuser -u "$gateway" -- sh -c 'printf "#A10099@GW1\r\n" >>"$1"' - "$out" || fail "day 1: the gateway cannot append"
gateway_outfile 2
night day2 0
expect_chain A10003@GW1 "day 2"
[ "$(stat -c '%U:%G %a' "$out")" = "$gateway:news 660" ] || fail "day 2: the outfile is $(stat -c '%U:%G %a' "$out")"
[ "$(stat -c %U /var/lib/fendlow/fendlow.gdb)" = news ] || fail "fendlow.gdb is not news's"
# logrotate takes its file, and would rotate the batch log as news (--debug
# changes nothing).
logrotate --debug --force /etc/logrotate.d/fendlow >/pkg/logrotate.out 2>&1 \
  || { cat /pkg/logrotate.out; fail "logrotate refuses its file"; }
grep -q 'renaming /var/log/fendlow/nightly.log to /var/log/fendlow/nightly.log.1' /pkg/logrotate.out \
  && ! grep -qi 'error' /pkg/logrotate.out || { cat /pkg/logrotate.out; fail "logrotate would not rotate the batch log"; }

# Maintenance as the manual pages show it, as news: the rebuilt databases
# are news's, and --check still passes.
runuser -u news -- reorgfendlow -d /var/lib/fendlow -t 30 -f 7 -r >/pkg/rebuild.out 2>&1 \
  || { cat /pkg/rebuild.out; fail "reorgfendlow -r as news"; }
for db in fendlow.gdb skellan.gdb; do
  [ "$(stat -c %U "/var/lib/fendlow/$db")" = news ] || fail "$db is not news's after a rebuild as news"
done
runuser -u news -- fendlow-nightly --check >/pkg/check.out 2>&1 || { cat /pkg/check.out; fail "--check fails after the rebuild"; }
grep -q '^ok      /var/lib/fendlow/fendlow.gdb: news kann die Datenbank lesen und schreiben$' /pkg/check.out \
  || { cat /pkg/check.out; fail "--check does not open the databases"; }

# A usage error writes no run log: the batch must not blame the old one.
sed -i 's|^FENDLOW_OPTIONS=.*|FENDLOW_OPTIONS="-N -Z"|' /etc/default/fendlow
gateway_outfile 1
night usage 2
grep -qx 'fendlow-nightly: fendlow endete mit Status 2 und schrieb kein Logfile; seine Ausgaben:' \
  /pkg/usage.out || { cat /pkg/usage.out; fail "usage error: no such report"; }
grep -q 'illegal option -- Z' /pkg/usage.out || { cat /pkg/usage.out; fail "usage error: the program's message is missing"; }
! grep -q 'fendlow.log' /pkg/usage.out || fail "usage error: the old log is named"
[ "$(sections fendlow.log)" = 2 ] || fail "usage error: the old fendlow.log went into the batch log"

# A failure that the log names: the batch shows the end of this run's log.
sed -i 's|^FENDLOW_OPTIONS=.*|FENDLOW_OPTIONS="-N -f"|' /etc/default/fendlow
chmod 000 /var/lib/fendlow/fendlow.gdb
night unreadable 2
chmod 664 /var/lib/fendlow/fendlow.gdb
grep -qx 'fendlow-nightly: fendlow endete mit Status 2; die letzten Zeilen von /var/lib/fendlow/fendlow.log:' \
  /pkg/unreadable.out || { cat /pkg/unreadable.out; fail "failure: no such report"; }
grep -q '^    Die Datenbank /var/lib/fendlow/fendlow.gdb kann nicht geöffnet werden$' /pkg/unreadable.out \
  || { cat /pkg/unreadable.out; fail "failure: the end of the log is not shown in UTF-8"; }
grep -q '^    Endzeit: ' /pkg/unreadable.out || fail "failure: the log's last line is not shown"
[ "$(sections fendlow.log)" = 3 ] || fail "failure: this run's log is not in the batch log"
[ -e "$out" ] && [ ! -e "$out.tmp" ] || fail "failure: the outfile is not where it was"

# A run killed after it moved the outfile, and a new outfile of the gateway
# since: the next night threads both, the backup's first, and the batch
# reports what the linker took over.
killed_linker
gateway_outfile 2
night joined 3
[ ! -e "$out.tmp" ] || fail "joined: the new outfile of the killed run is still there"
grep -q '^    Der letzte Lauf wurde unterbrochen: bearbeitet werden' /pkg/joined.out \
  || { cat /pkg/joined.out; fail "joined: the batch does not report the run taken over"; }
expect_chain A10001@GW1 "the joined nights"
expect_chain A10003@GW1 "the joined nights"

# A run killed after it moved the outfile, and no new outfile since: the
# batch runs the linker all the same, which puts the backup back and
# threads its messages; the batch reports what the linker settled.  (The
# joined night kept its further input beside its backup, as a night without
# -k keeps its backup: the sysop removes it.)
rm /var/spool/gateway/out/outfile.fdl.*
killed_linker
night moved 3
[ ! -e "$out.tmp" ] || fail "moved: the new outfile of the killed run is still there"
grep -q '^    Der letzte Lauf wurde unterbrochen: das Backup' /pkg/moved.out \
  || { cat /pkg/moved.out; fail "moved: the batch does not report the settled run"; }
expect_chain A10001@GW1 "the killed run"

# The sysop enables the timer, then purges the package.
systemctl enable fendlow-nightly.timer >/dev/null 2>&1
[ -L /etc/systemd/system/timers.target.wants/fendlow-nightly.timer ] || fail "enabling made no link"
apt-get purge -y -qq fendlow >/pkg/apt-purge.out 2>&1 || { cat /pkg/apt-purge.out; fail "apt-get purge failed"; }
[ ! -e "$metrics/fendlow.prom" ] || fail "the purge left $metrics/fendlow.prom"
userdel "$gateway"
INSIDE

in_own_root "$layer" "$root" "$work" inside.sh || fail "in the installed root (above)"

# What the package left in the layer, besides what apt, dpkg and man-db
# keep about every package, must be the databases with the last night's
# record and the gateway's directory that this test made (and the account
# files of its gateway user).
(cd "$layer/upper" && find . ! -type d ! -type c | sed "s|^\./||" | LC_ALL=C sort) \
  | grep -v -E '^(var/lib/dpkg/|var/lib/apt/|var/cache/(apt|debconf|man|ldconfig)/|var/log/(dpkg\.log|apt/|alternatives\.log)|etc/ld\.so\.cache$|pkg/)' \
  | grep -v -E '^etc/((passwd|group|shadow|gshadow|subuid|subgid)-?|\.pwd\.lock)$' \
  >"$work/left" || true
printf '%s\n' var/lib/fendlow/fendlow.gdb var/lib/fendlow/fendlow.run var/lib/fendlow/skellan.gdb \
  var/spool/gateway/out/outfile.fdl \
  var/spool/gateway/out/outfile.txt >"$work/expected"
if ! diff -u "$work/expected" "$work/left"; then
  fail "the purge left other files than the sysop's data (diff above: - missing, + left over)"
fi
echo "package test: $(basename "$deb") is lintian-clean, installs, runs its nightly batch as news with CAP_CHOWN and purges clean"
