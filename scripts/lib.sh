# What the shell scripts of the project share, sourced by each: failing with
# a message, the packages a script needs (installed when missing), scratch
# folders removed at the end, and the tools of a build.
# shellcheck shell=bash

# die MESSAGE...: the script's name and the message on standard error, and
# exit status 1. A script that names itself otherwise in its messages, or
# fails with another status, sets $die_name or $die_status after sourcing
# this file (bench/run.sh: "bench", 2).
die_name=$(basename "$0")
die_status=1
die() {
  echo "$die_name: $*" >&2
  exit "$die_status"
}

# need COMMAND PACKAGE...: notes the Debian PACKAGEs for install_missing
# when COMMAND is not found.
missing=()
need() { command -v "$1" >/dev/null 2>&1 || missing+=("${@:2}"); }

# install_missing: installs the packages noted by need (and any added to
# $missing), each once, with apt-get and the options in $install_options.
# Returns apt-get's status when it fails, so that a caller may say so
# itself (install_missing || die ...); with set -e the script ends there.
install_options=()
install_missing() {
  [ ${#missing[@]} -gt 0 ] || return 0
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q || return
  apt-get install -y -q "${install_options[@]}" "${missing[@]}" || return
  missing=()
}

# need_command COMMAND...: fails unless every COMMAND is there.
need_command() {
  local c
  for c in "$@"; do
    command -v "$c" >/dev/null 2>&1 || die "$c is needed and missing"
  done
}

# at_exit COMMAND: runs the shell COMMAND when the script ends, after the
# ones given before it.
exit_commands=()
at_exit() {
  exit_commands+=("$1")
  trap 'for c in "${exit_commands[@]}"; do eval "$c"; done' EXIT
}

# make_scratch VARIABLE NAME: a new scratch folder under $TMPDIR, named
# after NAME, in VARIABLE; it is removed with everything in it when the
# script ends. (Not in a command substitution: the removal is set up in the
# script's own shell.)
make_scratch() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX") || die "no scratch folder in ${TMPDIR:-/tmp}"
  at_exit "rm -rf $(printf '%q' "$dir")"
  printf -v "$1" '%s' "$dir"
}

# build_tool BUILD-DIR NAME: prints the path of the tool NAME of a build;
# every program of a build is at the top of its folder (NAME.exe for
# Windows). Fails when it is not there.
build_tool() {
  local path
  for path in "$1/$2" "$1/$2.exe"; do
    if [ -x "$path" ]; then
      echo "$path"
      return 0
    fi
  done
  die "$1/$2 is missing: build it first"
}
