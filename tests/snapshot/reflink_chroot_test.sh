#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# In a chroot, as a build root or a freshly bootstrapped system is entered,
# the reflink test cannot make a mount namespace of its own (the chroot's
# root is no mount point): it must skip (status 77) and say why, not fail.
# The chroot is this machine's root, its top folders bound into a plain
# folder, inside a mount namespace of this test's own.
# Usage: reflink_chroot_test.sh REFLINK_TEST FENDLOW FAULT_SHIM.  Status 77
# (skipped) without root, chroot or a mount namespace.
set -u
reflink_test=$1
fendlow=$2
shim=$3
skip() { echo "reflink chroot test skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "it needs root for chroot"
command -v chroot >/dev/null || skip "no chroot (package coreutils)"
unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace here"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

unshare --mount --propagation private bash -s "$work" "$reflink_test" "$fendlow" "$shim" <<'INSIDE'
set -u
work=$1
shift
root=$work/root
mkdir "$root"
for dir in /*; do
  name=${dir#/}
  if [ -L "$dir" ]; then
    ln -s "$(readlink "$dir")" "$root/$name"
  elif [ -d "$dir" ]; then
    mkdir "$root/$name"
    mount --rbind "$dir" "$root/$name" 2>/dev/null || exit 77
  fi
done
chroot "$root" bash "$@" >"$work/out" 2>&1
echo $? >"$work/status"
INSIDE
[ -f "$work/status" ] || skip "the chroot could not be made"
status=$(cat "$work/status")
[ "$status" = 77 ] || { cat "$work/out"; echo "reflink chroot test: the reflink test ended with $status in a chroot, not skipped"; exit 1; }
grep -q "skipped: " "$work/out" || { cat "$work/out"; echo "reflink chroot test: the skip names no reason"; exit 1; }
cat "$work/out"
