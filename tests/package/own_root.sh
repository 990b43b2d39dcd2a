# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the tests that run in a root of their own: this machine's own
# root under a copy-on-write layer (overlayfs), in a private mount
# namespace, so that packages and maintainer scripts run for real and the
# machine itself is never changed; the layer shows every file they left.
# Both need root and a machine that gives root a mount namespace.

# own_root_possible LAYER ROOT REASON_FILE: whether the layer can be
# mounted here (status 0); else its reason's first line is in REASON_FILE.
own_root_possible() {
  mkdir -p "$1/upper" "$1/work" "$2"
  unshare --mount --propagation private \
    mount -t overlay overlay -o "lowerdir=/,upperdir=$1/upper,workdir=$1/work" "$2" 2>"$3"
}

# in_own_root LAYER ROOT DIR SCRIPT: runs bash /pkg/SCRIPT in the root, with
# the directory DIR as /pkg, /dev, /proc and /sys of the machine and /run
# and /tmp of its own; its status.
in_own_root() {
  unshare --mount --propagation private bash -c '
    set -e
    mount -t overlay overlay -o "lowerdir=/,upperdir=$1/upper,workdir=$1/work" "$2"
    mount --rbind /dev "$2/dev"
    mount -t proc proc "$2/proc"
    mount --rbind /sys "$2/sys"
    mount -t tmpfs tmpfs "$2/run"
    mount -t tmpfs tmpfs "$2/tmp"
    mkdir -p "$2/pkg"
    mount --bind "$3" "$2/pkg"
    chroot "$2" bash "/pkg/$4"
  ' own-root "$@"
}
