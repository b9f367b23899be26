#!/usr/bin/env bash
# Holds each tool against the plainest command that moves the same bytes,
# measured in one run on this machine:
#
#   varnok (interlaced and -n) on a 208 Mbit FE piece set   vs  cat of the pieces into one file
#   tildra on 208 Mbit of MGD2 image files                  vs  cat of the files into one file
#   oskrim copying 1 GiB                                    vs  dd bs=32k of the same range
#
# dd bs=8k of the same bytes is shown beside the converters: the converters
# move every half-block with one 8,192-byte read and one 8,192-byte write,
# and that dd is the floor for that many system calls.
#
# Usage: bench/run.sh [--quick] [TOOL_DIR]
#
#   TOOL_DIR  directory holding varnok, tildra and oskrim; without it the
#             script builds a Release build in build-bench/ and uses that.
#   --quick   small inputs (16 Mbit, 64 MiB) and few runs: the ratios are
#             reported but the bounds are not enforced (for CI, so that the
#             harness itself keeps working).
#
# The inputs are generated in a temporary directory (under $TMPDIR, /tmp by
# default; the file system there is the one measured) and removed at the end.
# Every command runs with its output directory freshly emptied, the tools
# and the yardsticks alike, so no one pays for truncating old output. The
# commands are alternated: each round runs all of them in turn (starting one
# further along each time), with a warm-up run each, and the medians are
# taken over all rounds. Peak resident memory comes from /usr/bin/time.
#
# Exit status: 0 when every ratio and every peak is within its bound (or with
# --quick), 1 when one is past it, 2 when the bench itself could not run or a
# tool wrote wrong output.
set -euo pipefail

readonly CONVERTER_BOUND=1.5
readonly OSKRIM_BOUND=1.2
readonly RSS_BOUND_KIB=8192

usage() {
  echo "usage: $0 [--quick] [TOOL_DIR]" >&2
  exit 2
}

quick=0
tool_dir=""
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) [ -z "$tool_dir" ] || usage; tool_dir=$arg ;;
  esac
done

die() {
  echo "bench: $*" >&2
  exit 2
}

root=$(cd "$(dirname "$0")/.." && pwd)

# --- what the bench needs -------------------------------------------------

missing=()
command -v hyperfine >/dev/null 2>&1 || missing+=(hyperfine)
command -v jq >/dev/null 2>&1 || missing+=(jq)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  [ -z "${CI:-}" ] || apt-get update -q
  apt-get install -y -q "${missing[@]}" >/dev/null ||
    { apt-get update -q && apt-get install -y -q "${missing[@]}" >/dev/null; } ||
    die "cannot install ${missing[*]} (apt-get install -y ${missing[*]})"
fi

if [ -z "$tool_dir" ]; then
  tool_dir="$root/build-bench"
  echo "bench: building the tools (Release) in $tool_dir"
  cmake -S "$root" -B "$tool_dir" -DCMAKE_BUILD_TYPE=Release -DSEGACOPIER_BUILD_TESTS=OFF \
    >/dev/null || die "cmake configure failed"
  cmake --build "$tool_dir" -j "$(nproc)" --target varnok tildra oskrim >/dev/null ||
    die "build failed"
fi
tool_dir=$(cd "$tool_dir" && pwd) || die "no directory $tool_dir"
for tool in varnok tildra oskrim; do
  [ -x "$tool_dir/$tool" ] || die "$tool_dir/$tool is missing"
done

# --- sizes ----------------------------------------------------------------

if [ $quick -eq 1 ]; then
  units=2                   # 16 Mbit: 2 MGD2 image files, 4 pieces
  cut_length=$((64 << 20))  # 64 MiB
  rounds=4 runs=3 big_rounds=2 big_runs=2
else
  units=26                  # 208 Mbit: 26 MGD2 image files (A to Z), 52 pieces
  cut_length=$((1 << 30))   # 1 GiB
  rounds=20 runs=3 big_rounds=5 big_runs=2
fi
readonly unit=1048576 half_piece=524288 block32k=32768
case $units in 1) ext=008 ;; 2) ext=018 ;; *) ext=038 ;; esac
pieces=$((2 * units))
mbit=$((8 * units))
cut_start=$block32k         # oskrim starts one 32 KiB block into its input

work=$(mktemp -d "${TMPDIR:-/tmp}/segacopier-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

need_kib=$(((2 * cut_length + 8 * units * unit) / 1024 + 65536))
avail_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
[ "$avail_kib" -ge "$need_kib" ] ||
  die "$work has $((avail_kib / 1024)) MiB free, the bench needs $((need_kib / 1024)) MiB"

# --- inputs ---------------------------------------------------------------

readonly letters=ABCDEFGHIJKLMNOPQRSTUVWXYZ
letter() { printf %s "${letters:$1:1}"; }

echo "bench: generating a $mbit Mbit image and a $((cut_length >> 20)) MiB file in $work"
# The image data, random bytes: as MGD2 image files mgdA.ext, mgdB.ext, ...
# and, the same bytes, as the payloads of the FE pieces fe.1, fe.2, ...,
# each behind a 512-byte header as tildra writes it. varnok -n of the pieces
# must therefore give back the MGD2 files.
head -c $((units * unit)) /dev/urandom >image.bin
for ((u = 0; u < units; u++)); do
  dd if=image.bin of="mgd$(letter $u).$ext" bs=$unit skip=$u count=1 status=none
done
printf '\040\003\100\000\000\000\000\000\252\273\006' >header.bin
head -c 501 /dev/zero >>header.bin
for ((p = 1; p <= pieces; p++)); do
  { cat header.bin; dd if=image.bin bs=$half_piece skip=$((p - 1)) count=1 status=none; } >"fe.$p"
done
# oskrim's input: 16 MiB of random bytes repeated, and one more block.
head -c $((16 << 20)) /dev/urandom >chunk.bin
for ((i = 0; i < (cut_length >> 24); i++)); do cat chunk.bin; done >big.bin
head -c $block32k chunk.bin >>big.bin
rm chunk.bin
sync ./*.bin ./mgd* ./fe.* 2>/dev/null || sync

piece_list=$(for ((p = 1; p <= pieces; p++)); do printf 'fe.%d ' $p; done)
mgd_list=$(for ((u = 0; u < units; u++)); do printf 'mgd%s.%s ' "$(letter $u)" $ext; done)

# --- the tools must be right before they are timed --------------------------

fresh_out() { rm -rf out && mkdir out; }
wrong() {
  echo "bench: WRONG OUTPUT: $*" >&2
  exit 2
}

fresh_out
"$tool_dir/varnok" -n fe out/md >/dev/null || wrong "varnok -n failed"
for ((u = 0; u < units; u++)); do
  L=$(letter $u)
  cmp -s "out/md$L.$ext" "mgd$L.$ext" || wrong "varnok -n: out/md$L.$ext differs from mgd$L.$ext"
done
# same_half FILE1 OFFSET1 FILE2 OFFSET2: the 8,192 bytes there are equal.
same_half() { cmp -s -n 8192 -i "$2:$4" "$1" "$3"; }
# Interlaced, half-block k of the first and of the second half of MGD2
# unit u is the first and the second half of FE block k of that unit. A few
# of them, in the first and the last unit, in each direction.
fresh_out
"$tool_dir/varnok" fe out/md >/dev/null || wrong "varnok failed"
for u in 0 $((units - 1)); do
  L=$(letter "$u")
  for k in 0 1 63; do
    for h in 0 1; do
      same_half "out/md$L.$ext" $((h * half_piece + k * 8192)) image.bin \
        $((u * unit + (2 * k + h) * 8192)) ||
        wrong "varnok: out/md$L.$ext, half $h of block $k"
    done
  done
done
fresh_out
"$tool_dir/tildra" mgd out/fe >/dev/null || wrong "tildra failed"
for u in 0 $((units - 1)); do
  L=$(letter "$u")
  for k in 0 1 40 63; do
    piece=$((2 * u + 1 + k / 32))
    for h in 0 1; do
      same_half "out/fe.$piece" $((512 + (2 * (k % 32) + h) * 8192)) "mgd$L.$ext" \
        $((h * half_piece + k * 8192)) ||
        wrong "tildra: out/fe.$piece, half $h of block $k"
    done
  done
done
[ "$(stat -c %s out/fe.1)" -eq $((512 + half_piece)) ] || wrong "tildra: out/fe.1 has a wrong size"
"$tool_dir/varnok" out/fe out/md >/dev/null || wrong "varnok of tildra's pieces failed"
for ((u = 0; u < units; u++)); do
  L=$(letter $u)
  cmp -s "out/md$L.$ext" "mgd$L.$ext" ||
    wrong "tildra then varnok: out/md$L.$ext differs from mgd$L.$ext"
done
fresh_out
"$tool_dir/oskrim" big.bin out/cut.bin $cut_start $cut_length || wrong "oskrim failed"
[ "$(stat -c %s out/cut.bin)" -eq $cut_length ] || wrong "oskrim: out/cut.bin has a wrong size"
cmp -s -n $cut_length -i $cut_start:0 big.bin out/cut.bin || wrong "oskrim: wrong bytes"
fresh_out

# --- the commands ---------------------------------------------------------
# name|group|role|bound|command. The role is "yardstick" (the ratio is taken
# to it), "tool" (held to the bound) or "info" (shown, not judged).

q() { printf '%q' "$1"; }
V=$(q "$tool_dir/varnok") T=$(q "$tool_dir/tildra") O=$(q "$tool_dir/oskrim")
rows=(
  "cat-pieces|varnok|yardstick|-|cat $piece_list>out/all.bin"
  "varnok|varnok|tool|$CONVERTER_BOUND|$V fe out/md"
  "varnok-n|varnok|tool|$CONVERTER_BOUND|$V -n fe out/md"
  "dd-8k|varnok|info|-|dd if=image.bin of=out/all.bin bs=8k status=none"
  "cat-mgd2|tildra|yardstick|-|cat $mgd_list>out/all.bin"
  "tildra|tildra|tool|$CONVERTER_BOUND|$T mgd out/fe"
  "dd-8k-at-512|tildra|info|-|dd if=image.bin of=out/all.bin bs=8k seek=512 oflag=seek_bytes status=none"
  "dd-32k|oskrim|yardstick|-|dd if=big.bin of=out/cut.bin bs=32k skip=1 count=$((cut_length / block32k)) status=none"
  "oskrim|oskrim|tool|$OSKRIM_BOUND|$O big.bin out/cut.bin $cut_start $cut_length"
)
# How each command is shown in the table.
show() {
  case "$1" in
    cat-pieces) echo "cat fe.1 ... fe.$pieces > out" ;;
    varnok) echo "varnok fe out/md" ;;
    varnok-n) echo "varnok -n fe out/md" ;;
    dd-8k) echo "dd bs=8k (the same $mbit Mbit, one file)" ;;
    cat-mgd2) echo "cat mgdA.$ext ... mgd$(letter $((units - 1))).$ext > out" ;;
    tildra) echo "tildra mgd out/fe" ;;
    dd-8k-at-512) echo "dd bs=8k seek=512 oflag=seek_bytes (same)" ;;
    dd-32k) echo "dd bs=32k skip=1 count=$((cut_length / block32k))" ;;
    oskrim) echo "oskrim big.bin out $cut_start $cut_length" ;;
  esac
}

declare -A CMD GROUP ROLE BOUND
names=()
for row in "${rows[@]}"; do
  IFS='|' read -r name group role bound cmd <<<"$row"
  names+=("$name")
  CMD[$name]=$cmd GROUP[$name]=$group ROLE[$name]=$role BOUND[$name]=$bound
done
small=() big=()
for name in "${names[@]}"; do
  if [ "${GROUP[$name]}" = oskrim ]; then big+=("$name"); else small+=("$name"); fi
done

# --- timing ---------------------------------------------------------------

mkdir results
log=$work/hyperfine.log
# measure ROUNDS RUNS NAME...: ROUNDS hyperfine runs over all NAMEs, each
# round starting one command further along.
measure() {
  local rounds_=$1 runs_=$2
  shift 2
  local list=("$@") n=$# r i args
  for ((r = 0; r < rounds_; r++)); do
    args=()
    for ((i = 0; i < n; i++)); do
      local name=${list[$(((i + r) % n))]}
      args+=(-n "$name" "${CMD[$name]}")
    done
    hyperfine --style basic --shell sh --warmup 1 --runs "$runs_" --prepare 'rm -rf out && mkdir out' \
      --export-json "results/${list[0]}-$r.json" "${args[@]}" >>"$log" 2>&1 ||
      { cat "$log" >&2; die "hyperfine failed (log above)"; }
  done
}

load_start=$(cut -d ' ' -f 1-3 /proc/loadavg)
echo "bench: timing ${#small[@]} commands, $rounds rounds of $runs runs each"
measure $rounds $runs "${small[@]}"
echo "bench: timing ${#big[@]} commands, $big_rounds rounds of $big_runs runs each"
measure $big_rounds $big_runs "${big[@]}"

# name, median, first and third quartile (seconds) and the number of runs.
declare -A MED Q1 Q3
while IFS=$'\t' read -r name med q1 q3 _; do
  MED[$name]=$med Q1[$name]=$q1 Q3[$name]=$q3
done < <(jq -rs '
  [.[].results[]] | group_by(.command)[] |
  ([.[].times[]] | sort) as $t | ($t | length) as $n |
  (if $n % 2 == 1 then $t[($n - 1) / 2] else ($t[$n / 2 - 1] + $t[$n / 2]) / 2 end) as $med |
  [.[0].command, $med, $t[($n / 4 | floor)], $t[(3 * $n / 4 | floor)], $n] | @tsv' results/*.json)

# --- peak memory ----------------------------------------------------------

declare -A RSS
for name in "${names[@]}"; do
  fresh_out
  /usr/bin/time -f %M -o rss.txt sh -c "exec ${CMD[$name]}" >/dev/null ||
    die "$name failed under /usr/bin/time"
  RSS[$name]=$(tail -n 1 rss.txt)
done
fresh_out

# --- the table ------------------------------------------------------------

ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "n/a" }'; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == "n/a" || a > b) }'; }

cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
echo
echo "Machine: ${cpu:-unknown CPU}, $(nproc) CPUs, Linux $(uname -r), $(df --output=fstype "$work" | tail -n 1) in $(dirname "$work");" \
  "$(cat --version | head -n 1), hyperfine $(hyperfine --version | awk '{ print $2 }');" \
  "load average $load_start at the start, $(cut -d ' ' -f 1-3 /proc/loadavg) at the end."
echo "Median wall time over $((rounds * runs)) runs ($((big_rounds * big_runs)) for oskrim and its yardstick), quartiles in brackets;" \
  "ratio = median / median of the group's yardstick; vs 8 KiB floor = median / median of the group's dd bs=8k line;" \
  "peak RSS = peak resident memory."
echo
echo "| command | median ms (quartiles) | ratio | bound | vs 8 KiB floor | peak RSS | verdict |"
echo "|---|---|---|---|---|---|---|"
failed=()
for group in varnok tildra oskrim; do
  yard="" floor=""
  for name in "${names[@]}"; do
    [ "${GROUP[$name]}" = "$group" ] || continue
    [ "${ROLE[$name]}" = yardstick ] && yard=$name
    [ "${ROLE[$name]}" = info ] && floor=$name
  done
  for name in "${names[@]}"; do
    [ "${GROUP[$name]}" = "$group" ] || continue
    r=$(ratio "${MED[$name]}" "${MED[$yard]}")
    vs_floor="" verdict="" bound=""
    rss_mib=$(awk -v k="${RSS[$name]}" 'BEGIN { printf "%.1f MiB", k / 1024 }')
    case "${ROLE[$name]}" in
      yardstick) verdict="yardstick" ;;
      info) verdict="information" ;;
      tool)
        bound="${BOUND[$name]}"
        [ -z "$floor" ] || vs_floor=$(ratio "${MED[$name]}" "${MED[$floor]}")
        verdict="within"
        if above "$r" "$bound"; then
          verdict="**over the bound**"
          failed+=("$name: ratio $r to ${yard} is over $bound")
        fi
        if [ "${RSS[$name]}" -gt $RSS_BOUND_KIB ]; then
          verdict="$verdict, **memory over 8 MiB**"
          failed+=("$name: peak RSS $rss_mib is over 8 MiB")
        fi
        ;;
    esac
    # shellcheck disable=SC2016 # the backquotes are Markdown
    printf '| `%s` | %s (%s-%s) | %s | %s | %s | %s | %s |\n' "$(show "$name")" \
      "$(ms "${MED[$name]}")" "$(ms "${Q1[$name]}")" "$(ms "${Q3[$name]}")" \
      "$r" "$bound" "$vs_floor" "$rss_mib" "$verdict"
  done
done
echo

if [ ${#failed[@]} -eq 0 ]; then
  echo "bench: every ratio and every peak is within its bound"
  exit 0
fi
for f in "${failed[@]}"; do echo "bench: $f"; done
if [ $quick -eq 1 ]; then
  echo "bench: --quick: the bounds are reported, not enforced"
  exit 0
fi
exit 1
