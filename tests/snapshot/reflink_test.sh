#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# On a file system with reflinks (XFS, mounted from an image on a loop
# device in a mount namespace of the test's own), the snapshot that the
# linker takes before it changes a database shares the database's blocks
# instead of copying them, and the night completes as anywhere else.
# Usage: reflink_test.sh FENDLOW FAULT_SHIM.  Status 77 (skipped), with
# the reason, wherever that file system cannot be set up: without root,
# mkfs.xfs or filefrag, room for the image, a mount namespace of its own
# (a chroot has none: its root is no mount point) or a loop device.
set -u
fendlow=$1
shim=$2
skip() { echo "reflink test skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "it needs root for the loop mount"
command -v mkfs.xfs >/dev/null || skip "no mkfs.xfs (package xfsprogs)"
command -v filefrag >/dev/null || skip "no filefrag (package e2fsprogs)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
truncate -s 512M "$work/xfs.img" 2>"$work/setup.err" || skip "no image file: $(head -n 1 "$work/setup.err")"
mkfs.xfs -q "$work/xfs.img" 2>"$work/setup.err" || skip "mkfs.xfs failed: $(head -n 1 "$work/setup.err")"
mkdir "$work/mnt"
unshare --mount --propagation private true 2>"$work/setup.err" \
  || skip "no mount namespace of its own here: $(head -n 1 "$work/setup.err")"

unshare --mount --propagation private bash -s "$work" "$fendlow" "$shim" <<'INSIDE'
set -u
work=$1 fendlow=$2 shim=$3
mount -o loop "$work/xfs.img" "$work/mnt" 2>"$work/setup.err" || exit 77
cd "$work/mnt"
fail() { echo "reflink test: $*"; umount -l "$work/mnt"; exit 1; }
messages() {  # FIRST COUNT
  for ((i = $1; i < $1 + $2; i++)); do
    printf '#A%d@BOX\r\nGde.test\r\nIm%d@example.com\r\n:text\r\n' "$i" "$i"
  done
}
mkdir db
messages 0 20000 >outfile.txt
"$fendlow" -d db -i . -k || fail "the first night failed"
messages 20000 100 >outfile.txt

# Stopped once its snapshot has its name (the run's first link: the copy,
# made without a name, takes the snapshot's without replacing anything).
ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=$shim FENDLOW_SIGNAL_AFTER=linkat:1:19 "$fendlow" -d db -i . -k &
pid=$!
trap 'kill -9 "$pid" 2>/dev/null' EXIT
for _ in $(seq 200); do
  [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" = T ] && break
  sleep 0.05
done
[ -e db/fendlow.gdb.snap ] || fail "no snapshot when the run stopped"
filefrag -v db/fendlow.gdb.snap | grep -q shared || { filefrag -v db/fendlow.gdb.snap; fail "the snapshot is a copy, not a reflink"; }
kill -CONT "$pid"
wait "$pid" || fail "the night with a reflinked snapshot failed: $(cat db/fendlow.log)"
[ ! -e db/fendlow.gdb.snap ] || fail "the snapshot stayed"
cd /
umount "$work/mnt"
INSIDE
status=$?
[ "$status" = 77 ] && skip "no loop mount in a mount namespace here: $(head -n 1 "$work/setup.err")"
exit "$status"
