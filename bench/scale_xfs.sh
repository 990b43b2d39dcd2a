#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The scale series on XFS with reflinks: a file system in an image file
# (sparse, XFS_SIZE, in XFS_IMAGE_DIR; XFS_REFLINK=0 makes it without
# shared blocks), loop-mounted in a mount namespace
# of its own, holds the scratch folder of bench/scale.sh; every other
# setting is bench/scale.sh's (SCALE_COPIED=1 adds the night whose
# snapshot is copied instead of shared).  The image goes at the end; the
# single runs are kept in results-xfs.csv in the build folder.  As root.
#
#   XFS_SIZE=12G SCALE_BLOCKS=8192 SCALE_RECORDS="0 5000000" SCALE_PARTS=link SCALE_COPIED=1 bash bench/scale_xfs.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build-bench}
[ "$(id -u)" = 0 ] || { echo "scale_xfs.sh: the loop mount needs root" >&2; exit 2; }
command -v mkfs.xfs >/dev/null || { echo "scale_xfs.sh: no mkfs.xfs (package xfsprogs)" >&2; exit 2; }
mkdir -p "${XFS_IMAGE_DIR:-$build}"
image=$(mktemp -p "${XFS_IMAGE_DIR:-$build}" xfs.XXXXXX.img)
mount_point=$(mktemp -d)
trap 'rm -f "$image"; rmdir "$mount_point"' EXIT
truncate -s "${XFS_SIZE:-12G}" "$image"
mkfs.xfs -q -m reflink="${XFS_REFLINK:-1}" "$image"
BENCH_BUILD=$build unshare --mount --propagation private bash -s "$image" "$mount_point" "$top" "$build" <<'INSIDE'
set -u
image=$1 mount_point=$2 top=$3 build=$4
mount -o loop "$image" "$mount_point" || exit 2
SCALE_DIR=$mount_point/scale bash "$top/bench/scale.sh"
status=$?
cp "$mount_point/scale/results.csv" "$build/results-xfs.csv" 2>/dev/null
umount "$mount_point"
exit $status
INSIDE
