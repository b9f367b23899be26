#!/usr/bin/env bash
# Builds the libFuzzer targets of the option scanner (getopt_fuzz), of
# oskrim's number syntax (number_fuzz), of segacopier's patch reader
# (patch_fuzz) and of its FAT12 reader (fat12_fuzz) and runs each for a
# while on a copy of its committed seed corpus, so that the repository
# stays as it is. They are built by CMake, in the fuzz preset's build
# (build/fuzz: clang, SEGACOPIER_FUZZ), each over the library it exercises
# (fuzz/CMakeLists.txt).
#
# Needs clang++ and libFuzzer's runtime (the Debian packages clang and
# libclang-rt-14-dev), and what a configure of the project needs: CMake,
# Ninja and CLI11.
#
# Usage: fuzz/run.sh [seconds]   (per target, default 30)
# Prints the number of executions of each target. Exits non-zero when the
# build fails or a target finds a crash, a sanitizer report or a broken
# invariant; the input that did it is kept under build/fuzz/ and shown.
set -euo pipefail

seconds="${1:-30}"
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"
die_name=fuzz
out="$root/build/fuzz"
command -v clang++ >/dev/null 2>&1 || die "clang++ not found (install clang and libclang-rt-14-dev)"
need_command cmake ninja

# The presets are found from the source folder. The build's output goes to
# a log, shown in part when the build fails.
cd "$root"
echo "fuzz: building in $out"
mkdir -p "$out"
if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  die "the build failed; log: $out/build.log"
fi

# One target: a fresh copy of its corpus, a run of $seconds seconds, the
# count of executions from libFuzzer's closing "Done N runs" line.
status=0
fuzz() {
  local name="$1" corpus="$2"
  shift 2
  local work="$out/$name.run"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp "$root/fuzz/corpus/$corpus/"* "$work/corpus/"
  local rc=0
  "$out/$name" -max_total_time="$seconds" -artifact_prefix="$work/" "$@" "$work/corpus" \
    >"$work/log" 2>&1 || rc=$?
  local runs
  runs="$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$work/log" | tail -n 1)"
  if [ "$rc" -ne 0 ] || [ -z "$runs" ]; then
    echo "fuzz: $name FAILED (exit status $rc); log: $work/log"
    tail -n 40 "$work/log"
    local artifact
    for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [ -e "$artifact" ] || continue
      echo "input $artifact:"
      od -A d -c "$artifact" | head -n 20
    done
    status=1
  else
    echo "fuzz: $name: $runs executions in ${seconds}s, no fault"
  fi
}

# The scanner's error lines (opterr 1) go to the target's standard error,
# which -close_fd_mask=2 sends to /dev/null; libFuzzer's own output, the
# sanitizers' reports and the harness's failure messages still show.
fuzz getopt_fuzz getopt -close_fd_mask=2 -max_len=256
fuzz number_fuzz number -max_len=128
fuzz patch_fuzz patch -max_len=4096
# The seeds are the first sectors of floppy images; the target pads an input
# to the size its boot sector gives.
fuzz fat12_fuzz fat12 -max_len=32768
exit "$status"
