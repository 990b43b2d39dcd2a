#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build needs (on Debian, as root), then configures the
# given build folder.  Usage: setup.sh BUILD_DIR [cmake options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift

. "$top/scripts/need.sh"
need cmake g++ make libgdbm-dev libgtest-dev zlib1g-dev mandoc \
     dpkg-dev lintian systemd logrotate gdbmtool shellcheck xfsprogs clang-tidy

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
