# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the tests of the nightly batch.  The first arguments of every
# test are:  NIGHTLY (the configured batch)  SOURCE_DIR  FENDLOW  REORGFENDLOW
# The tests run the batch in a scratch directory with its own settings
# file, a stub logger that keeps the summary lines, and TZ=UTC.
set -uo pipefail
nightly=$1
top=$2
fendlow=$3
reorgfendlow=$4
shift 4
export TZ=UTC LC_ALL=C.UTF-8
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
failures=0

# The batch and the programs as another user runs them: copies in the
# scratch directory, which every user may reach, where the build folder
# may not be (a checkout under /root, in a chroot or a build root).
mkdir -p "$work/programs"
for program in nightly fendlow reorgfendlow; do
  copy=$work/programs/$(basename "${!program}")
  cp "${!program}" "$copy"
  chmod 755 "$copy"
  printf -v "$program" '%s' "$copy"
done

# fail TEXT...: one failed expectation; the test goes on and fails at the end.
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# done_testing: the test's status.
done_testing() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failed expectations" >&2
    exit 1
  fi
  echo "${0##*/}: all expectations met"
  exit 0
}

# A stub command in $work/bin, first on PATH: NAME and the shell text it runs.
stub() {
  mkdir -p "$work/bin"
  printf '#!/bin/bash\n%s\n' "$2" >"$work/bin/$1"
  chmod 755 "$work/bin/$1"
}
export PATH=$work/bin:$PATH
stub logger 'printf "%s\n" "$*" >>"'"$work"'/logger.out"'

# fresh: new, empty directories for one night and a settings file of
# defaults; the settings that a case needs are written with setting.
fresh() {
  rm -rf "$work/night"
  mkdir -p "$work/night/db" "$work/night/out" "$work/night/log" "$work/night/metrics"
  chmod -R 755 "$work/night"
  db=$work/night/db
  out=$work/night/out
  batch_log=$work/night/log/nightly.log
  metrics=$work/night/metrics
  rm -f "$work/logger.out"
  cat >"$work/night/default" <<EOF
DB_DIR=$db
OUT_DIR=$out
BATCH_LOG=$batch_log
FENDLOW=$fendlow
REORGFENDLOW=$reorgfendlow
METRICS_DIR=
REBUILD_WEEKDAY=
EOF
  export FENDLOW_DEFAULTS=$work/night/default
}

# setting NAME=VALUE...: lines for the settings file.
setting() {
  printf '%s\n' "$@" >>"$FENDLOW_DEFAULTS"
}

# day N: the gateway's outfile of demo day N.
day() {
  cp "$top/examples/outfile-$1.txt" "$out/outfile.txt"
}

# killed_linker FAULT: the real linker over tonight's outfile, under the
# fault shim with FENDLOW_FAULT=FAULT (kill:SUFFIX:N kills it), as the batch
# would run it; what a killed night leaves stays for the batch's night.
killed_linker() {
  (with_shim FENDLOW_FAULT="$1" "$fendlow" -d "$db" -i "$out" -N </dev/null; :) >/dev/null 2>&1
}

# with_shim [NAME=VALUE...] COMMAND...: COMMAND with the fault shim of the
# tests loaded (FENDLOW_TEST_SHIM) and the settings; a sanitizer build's
# runtime is told that the shim comes first.
with_shim() {
  env LD_PRELOAD="${FENDLOW_TEST_SHIM:?the fault shim}" ASAN_OPTIONS=verify_asan_link_order=0 "$@"
}

# night [ARGS...]: one run of the batch; its status in $status, what it
# printed in $work/stdout and $work/stderr.
night() {
  status=0
  "$nightly" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
}

# expect_status N LABEL
expect_status() {
  if [ "$status" -ne "$1" ]; then
    fail "$2: status $status, not $1"
    show_output
  fi
}

show_output() {
  sed 's/^/    stdout: /' "$work/stdout" >&2
  sed 's/^/    stderr: /' "$work/stderr" >&2
}

# expect_quiet LABEL: the batch printed nothing at all.
expect_quiet() {
  if [ -s "$work/stdout" ] || [ -s "$work/stderr" ]; then
    fail "$1: the batch printed something"
    show_output
  fi
}

# expect_line FILE LINE LABEL: FILE holds the line LINE.
expect_line() {
  if ! grep -qxF -- "$2" "$1"; then
    fail "$3: no line \"$2\" in $(basename "$1")"
    sed 's/^/    /' "$1" >&2
  fi
}

# expect_text FILE TEXT LABEL: some line of FILE holds TEXT.
expect_text() {
  if ! grep -qF -- "$2" "$1"; then
    fail "$3: no \"$2\" in $(basename "$1")"
    sed 's/^/    /' "$1" >&2
  fi
}

# expect_no_text FILE TEXT LABEL
expect_no_text() {
  if grep -qF -- "$2" "$1" 2>/dev/null; then
    fail "$3: \"$2\" in $(basename "$1")"
  fi
}

# expect_utf8 FILE LABEL: FILE is valid UTF-8 (a byte of the programs'
# 8-bit umlauts alone is not).
expect_utf8() {
  if ! iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1; then
    fail "$2: $(basename "$1") is not UTF-8"
  fi
}

# fake_program NAME LOG TEXT STATUS [ERROR]: a stub program that writes its
# run log DB_DIR/LOG with the bytes of TEXT (a printf format), and ERROR on
# the error output, then ends with STATUS.  For the batch's handling of
# logs that the real programs write only in trouble.
fake_program() {
  local name=$1 log=$2 text=$3 program_status=$4 error=${5-}
  cat >"$work/bin/fake-$name" <<EOF
#!/bin/bash
printf '$text' >"$db/$log"
printf '$error' >&2
exit $program_status
EOF
  chmod 755 "$work/bin/fake-$name"
  echo "$work/bin/fake-$name"
}

# as_user USER COMMAND...: runs COMMAND as USER (the tests run as root), or
# as this user when the test does not run as root.
as_user() {
  local user=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups --reset-env -- \
      env PATH="$PATH" TZ=UTC LC_ALL=C.UTF-8 FENDLOW_DEFAULTS="$FENDLOW_DEFAULTS" "$@"
  else
    "$@"
  fi
}
