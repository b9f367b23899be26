#!/usr/bin/env bash
# Holds each tool against the floor of its own call pattern: the plainest
# command that makes the same system calls on the same bytes, measured in
# the same run on this machine.
#
#   varnok (interlaced and -n) on a 208 Mbit FE piece set   vs  dd bs=8k of the same 208 Mbit
#   tildra on 208 Mbit of MGD2 image files                  vs  dd bs=8k seek=512 oflag=seek_bytes
#   oskrim copying 1 GiB                                    vs  dd bs=32k of the same range
#
# The converters move every half-block with one 8,192-byte read and one
# 8,192-byte write (tildra writes them 512 bytes into each piece, behind its
# header): the dd lines make those calls and nothing else. cat of the same
# files is shown beside the converters for information only; it copies inside
# the kernel in large pieces, which that fixed pattern cannot.
#
# segacopier, held to the plainest command that reads the same bytes (its
# bound is its own: it reads and writes in whole 8M units, not in the
# converters' fixed pattern, and reorders every byte on the way):
#
#   segacopier info of the 208 Mbit (26 MiB) plain image      vs  sha1sum of it
#   segacopier info --json of 1,000 images of 512 KiB         vs  sha1sum of them (cat shown)
#   segacopier convert of the plain image to .smd              vs  cat of that image
#   segacopier convert of the plain image to FE pieces, MGD2   vs  split of it into the same
#                                                                 files (cat shown)
#   segacopier convert of an .smd file, an FE set, MGD2 files  vs  cat of those files
#     to a plain image
#
# info works out CRC32 and SHA-1, so sha1sum is its floor; over many files
# it reads them on every core the bench may use (info -j defaults to them),
# and its bound, half of sha1sum's time, holds from 4 cores up. A set of
# output files costs a file creation each, which cat into one file does not
# pay: split writing the same files is the floor there, cat is shown.
# Both lines of each pair run through sh, so that each pays the same
# start-up (info and sha1sum are started directly, both of them).
#
# segacopier patch, reported against convert of the same game to the same FE
# set (not enforced): a BPS and an IPS patch (made by segacopier diff: 16
# bytes changed in every 64 KiB, as a translation rewrites texts all over
# the game, and the checksum) applied to a 32 Mbit plain image, the result
# written as an FE set; its peak memory shown beside twice the image plus
# the patch.
#
# The small end: the converters on 8 Mbit (a set of two pieces for varnok,
# one 8M file for tildra) against the same yardsticks on those 1 MiB. There
# starting the program and opening the files cost more than copying, so the
# bound holds the tools as the .tar.gz ships them, linked statically: no
# dynamic loading of the C++ runtime at every start.
#
# Usage: bench/run.sh [--quick] [TOOL_DIR]
#
#   TOOL_DIR  directory holding varnok, tildra, oskrim and segacopier; without
#             it the script builds a Release build in build-bench/ and uses its
#             statically linked tools, those of the .tar.gz (build-bench/static).
#   --quick   smaller inputs (16 Mbit, 64 MiB) and few runs: the ratios are
#             reported but the bounds are not enforced (for CI, so that the
#             harness itself keeps working); a ratio past its bound is marked
#             "not enforced (quick)".
#
# The inputs are generated in a temporary directory (under $TMPDIR, /tmp by
# default; the file system there is the one measured) and removed at the end.
# Every command runs with its output directory freshly emptied, the tools
# and the yardsticks alike, so no one pays for truncating old output. The
# commands are alternated: each round runs all of them in turn (starting one
# further along each time), with a warm-up run each, and the medians are
# taken over all rounds. Commands without shell syntax are started directly
# (hyperfine -N), so that no shell's start-up is in their times or has to be
# subtracted; only the cat lines, which redirect, run through sh. Peak
# resident memory comes from /usr/bin/time.
#
# Exit status: 0 when every bounded ratio and every tool's peak memory is
# within its bound (or with --quick), 1 when one is past it, 2 when the
# bench itself could not run or a tool wrote wrong output.
set -euo pipefail

readonly CONVERTER_BOUND=1.10
readonly OSKRIM_BOUND=1.05
readonly SMALL_BOUND=1.05
readonly RSS_BOUND_KIB=4096
readonly SEGACOPIER_BOUND=1.10
readonly SEGACOPIER_INFO_BOUND=1.30
readonly SEGACOPIER_LIBRARY_BOUND=0.50
readonly SEGACOPIER_LIBRARY_CORES=4
readonly SEGACOPIER_RSS_BOUND_KIB=16384
readonly PATCH_BOUND=1.30  # reported, not enforced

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

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"
# The bench's failures say "bench:" and exit 2, apart from a bound missed (1).
die_name=bench die_status=2

# --- what the bench needs -------------------------------------------------

need hyperfine hyperfine
need jq jq
[ -x /usr/bin/time ] || missing+=(time)
need file file
if [ ${#missing[@]} -gt 0 ]; then
  wanted="${missing[*]}"
  echo "bench: installing $wanted"
  install_missing >/dev/null || die "cannot install $wanted (apt-get install -y $wanted)"
fi

if [ -z "$tool_dir" ]; then
  build_dir="$root/build-bench"
  echo "bench: building the tools (Release, linked statically) in $build_dir"
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DSEGACOPIER_BUILD_TESTS=OFF \
    -DSEGACOPIER_STATIC=ON >/dev/null || die "cmake configure failed"
  cmake --build "$build_dir" -j "$(nproc)" --target varnok-static tildra-static oskrim-static \
    segacopier-static >/dev/null || die "build failed"
  tool_dir="$build_dir/static"
fi
tool_dir=$(cd "$tool_dir" && pwd) || die "no directory $tool_dir"
for tool in varnok tildra oskrim segacopier; do
  [ -x "$tool_dir/$tool" ] || die "$tool_dir/$tool is missing"
done
segacopier_exe=$tool_dir/segacopier

# --- sizes ----------------------------------------------------------------

if [ $quick -eq 1 ]; then
  units=2                   # 16 Mbit: 2 MGD2 image files, 4 pieces
  cut_length=$((64 << 20))  # 64 MiB
  library=50                # images of 512 KiB for info
  rounds=4 runs=3 big_rounds=2 big_runs=2 tiny_rounds=4 tiny_runs=5 sc_rounds=2 sc_runs=2
else
  units=26                  # 208 Mbit: 26 MGD2 image files (A to Z), 52 pieces
  cut_length=$((1 << 30))   # 1 GiB
  library=1000
  rounds=20 runs=3 big_rounds=10 big_runs=2 tiny_rounds=20 tiny_runs=10 sc_rounds=10 sc_runs=3
fi
readonly unit=1048576 half_piece=524288 block32k=32768
case $units in 1) ext=008 ;; 2) ext=018 ;; *) ext=038 ;; esac
pieces=$((2 * units))
mbit=$((8 * units))
cut_start=$block32k         # oskrim starts one 32 KiB block into its input

work=""
make_scratch work segacopier-bench
cd "$work"

need_kib=$(((2 * cut_length + 10 * units * unit + library * half_piece) / 1024 + 65536))
avail_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
[ "$avail_kib" -ge "$need_kib" ] ||
  die "$work has $((avail_kib / 1024)) MiB free, the bench needs $((need_kib / 1024)) MiB"

# --- inputs ---------------------------------------------------------------

readonly letters=ABCDEFGHIJKLMNOPQRSTUVWXYZ
letter() { printf %s "${letters:$1:1}"; }

echo "bench: generating a $mbit Mbit image, an 8 Mbit one and a $((cut_length >> 20)) MiB file in $work"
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
# The small end, the first 8M unit alone: the pieces s8.1 and s8.2 and the
# MGD2 image file s8A.008.
cp fe.1 s8.1
cp fe.2 s8.2
dd if=image.bin of=s8A.008 bs=$unit count=1 status=none
# segacopier's .smd file, whose FE data is image.bin, as the pieces' is:
# byte 0 the low 8 bits of its 64 blocks a unit (0x80 for 2 and 26 units).
{ printf '\200\003\000\000\000\000\000\000\252\273\006'; head -c 501 /dev/zero; cat image.bin; } >game.smd
# The library for info: images of 512 KiB, lib/g0000.bin and on.
mkdir lib
head -c $((library * half_piece)) /dev/urandom |
  split -b $half_piece -d -a 4 --additional-suffix=.bin - lib/g
# oskrim's input: 16 MiB of random bytes repeated, and one more block.
head -c $((16 << 20)) /dev/urandom >chunk.bin
for ((i = 0; i < (cut_length >> 24); i++)); do cat chunk.bin; done >big.bin
head -c $block32k chunk.bin >>big.bin
rm chunk.bin
# The game patched: the first 32 Mbit of the image (16 Mbit with --quick),
# 16 bytes changed in every 64 KiB and the checksum word, and a BPS and an
# IPS patch of the change, made by segacopier diff.
game_units=$((units < 4 ? units : 4))
head -c $((game_units * unit)) image.bin >game.bin
python3 - <<'PY'
data = bytearray(open("game.bin", "rb").read())
for at in range(0x10000, len(data), 0x10000):
    data[at:at + 16] = b"EIN TEXT, NEU!!!"
data[0x18E:0x190] = b"\x12\x34"
open("game-de.bin", "wb").write(data)
PY
"$segacopier_exe" diff game.bin game-de.bin -o de.bps >/dev/null || die "segacopier diff (BPS) failed"
"$segacopier_exe" diff game.bin game-de.bin -o de.ips >/dev/null || die "segacopier diff (IPS) failed"
sync ./*.bin ./*.smd ./mgd* ./fe.* ./s8* ./de.* lib/* 2>/dev/null || sync

piece_list=$(for ((p = 1; p <= pieces; p++)); do printf 'fe.%d ' $p; done)
mgd_list=$(for ((u = 0; u < units; u++)); do printf 'mgd%s.%s ' "$(letter $u)" $ext; done)
lib_list=$(printf '%s ' lib/*.bin)

# --- the tools must be right before they are timed --------------------------

fresh_out() { rm -rf out && mkdir out; }
wrong() {
  echo "bench: WRONG OUTPUT: $*" >&2
  exit 2
}
# same_half FILE1 OFFSET1 FILE2 OFFSET2: the 8,192 bytes there are equal.
same_half() { cmp -s -n 8192 -i "$2:$4" "$1" "$3"; }

# check_varnok PREFIX UNITS EXT: varnok -n and varnok of the pieces
# PREFIX.1, PREFIX.2, ..., whose payloads are the first UNITS units of
# image.bin, write exactly the UNITS MGD2 files those bytes make.
check_varnok() {
  local prefix=$1 n=$2 e=$3 u L k h
  fresh_out
  "$tool_dir/varnok" -n "$prefix" out/md >/dev/null || wrong "varnok -n $prefix failed"
  [ "$(find out -type f | wc -l)" -eq "$n" ] || wrong "varnok -n $prefix: not $n output files"
  for ((u = 0; u < n; u++)); do
    L=$(letter $u)
    dd if=image.bin of=unit.bin bs=$unit skip=$u count=1 status=none
    cmp -s "out/md$L.$e" unit.bin || wrong "varnok -n $prefix: out/md$L.$e differs from unit $u"
  done
  rm -f unit.bin
  # Interlaced, half-block k of the first and of the second half of MGD2
  # unit u is the first and the second half of FE block k of that unit. A
  # few of them, in the first and the last unit, in each direction.
  fresh_out
  "$tool_dir/varnok" "$prefix" out/md >/dev/null || wrong "varnok $prefix failed"
  [ "$(find out -type f | wc -l)" -eq "$n" ] || wrong "varnok $prefix: not $n output files"
  for u in 0 $((n - 1)); do
    L=$(letter "$u")
    for k in 0 1 63; do
      for h in 0 1; do
        same_half "out/md$L.$e" $((h * half_piece + k * 8192)) image.bin \
          $((u * unit + (2 * k + h) * 8192)) ||
          wrong "varnok $prefix: out/md$L.$e, half $h of block $k"
      done
    done
  done
}

# check_tildra PREFIX UNITS EXT: tildra of the MGD2 files PREFIXA.EXT, ...,
# one unit each, writes 2 * UNITS pieces, each a header and 512 KiB with the
# halves alternating between the first and the second half of its unit;
# varnok of those pieces gives back the MGD2 files.
check_tildra() {
  local prefix=$1 n=$2 e=$3 u L k h piece
  fresh_out
  "$tool_dir/tildra" "$prefix" out/fe >/dev/null || wrong "tildra $prefix failed"
  [ "$(find out -type f | wc -l)" -eq $((2 * n)) ] ||
    wrong "tildra $prefix: not $((2 * n)) pieces"
  for u in 0 $((n - 1)); do
    L=$(letter "$u")
    for k in 0 1 40 63; do
      piece=$((2 * u + 1 + k / 32))
      for h in 0 1; do
        same_half "out/fe.$piece" $((512 + (2 * (k % 32) + h) * 8192)) "$prefix$L.$e" \
          $((h * half_piece + k * 8192)) ||
          wrong "tildra $prefix: out/fe.$piece, half $h of block $k"
      done
    done
  done
  for piece in 1 $((2 * n)); do
    [ "$(stat -c %s "out/fe.$piece")" -eq $((512 + half_piece)) ] ||
      wrong "tildra $prefix: out/fe.$piece has a wrong size"
  done
  "$tool_dir/varnok" out/fe out/md >/dev/null || wrong "varnok of tildra's pieces failed"
  for ((u = 0; u < n; u++)); do
    L=$(letter $u)
    cmp -s "out/md$L.$e" "$prefix$L.$e" ||
      wrong "tildra $prefix then varnok: out/md$L.$e differs from $prefix$L.$e"
  done
}

# check_segacopier: the plain image image.bin to MGD2 files, .smd and FE
# pieces, and the FE set fe.1, fe.2, ..., the .smd file game.smd (both of
# whose FE data is image.bin) and the MGD2 files mgdA.ext, ... (whose MGD2
# data is image.bin) to plain images, each compared with what python3 makes
# of the same bytes by the byte rules: an MGD2 unit holds the unit's
# odd-address bytes, then its even-address ones; an FE block does the same
# for its 16 KiB. And info's digests of image.bin and of the library, held
# to python3's zlib and hashlib.
check_segacopier() {
  local c
  fresh_out
  for c in "image.bin --to mgd2 out/md" "image.bin --to smd out/x.smd" "image.bin --to fe out/fe" \
    "--from fe fe out/game.bin" "game.smd out/smd.bin" "mgdA.$ext out/mgd2.bin"; do
    # shellcheck disable=SC2086 # the words of the command line
    "$segacopier_exe" convert $c >/dev/null || wrong "segacopier convert $c failed"
  done
  # shellcheck disable=SC2086 # the file names
  "$segacopier_exe" info --json image.bin >out/image.json ||
    wrong "segacopier info image.bin failed"
  # shellcheck disable=SC2086
  "$segacopier_exe" info --json $lib_list >out/lib.json || wrong "segacopier info of lib failed"
  python3 - "$units" "$ext" <<'PY' || wrong "segacopier: the output is not what the byte rules give"
import glob, hashlib, json, sys, zlib
units, ext = int(sys.argv[1]), sys.argv[2]
image = open("image.bin", "rb").read()
def read(name):
    return open(name, "rb").read()
def split(data, grain):
    return b"".join(data[b + 1:b + grain:2] + data[b:b + grain:2] for b in range(0, len(data), grain))
def plain(data, grain):
    out = bytearray(len(data))
    for b in range(0, len(data), grain):
        out[b + 1:b + grain:2] = data[b:b + grain // 2]
        out[b:b + grain:2] = data[b + grain // 2:b + grain]
    return bytes(out)
for u in range(units):
    name = "out/md%s.%s" % ("ABCDEFGHIJKLMNOPQRSTUVWXYZ"[u], ext)
    if read(name) != split(image[u << 20:(u + 1) << 20], 1 << 20):
        sys.exit(name + " is wrong")
fe = split(image, 16384)
if read("out/x.smd")[512:] != fe:
    sys.exit("out/x.smd is wrong")
if b"".join(read("out/fe.%d" % p)[512:] for p in range(1, 2 * units + 1)) != fe:
    sys.exit("out/fe.1, ... are wrong")
game = plain(image, 16384)
for name in ("out/game.bin", "out/smd.bin"):
    if read(name) != game:
        sys.exit(name + " is wrong")
if read("out/mgd2.bin") != plain(image, 1 << 20):
    sys.exit("out/mgd2.bin is wrong")
def digests(name):
    data = read(name)
    return ["%08x" % zlib.crc32(data), hashlib.sha1(data).hexdigest()]
reports = json.load(open("out/image.json")) + json.load(open("out/lib.json"))
names = ["image.bin"] + sorted(glob.glob("lib/*.bin"))
if [r["source"] for r in reports] != names:
    sys.exit("info: the reports are not of the sources in their order")
for r in reports:
    if [r["crc32"], r["sha1"]] != digests(r["source"]):
        sys.exit("info: wrong digests of " + r["source"])
PY
}

check_varnok fe $units $ext
check_varnok s8 1 008
check_segacopier
check_tildra mgd $units $ext
# segacopier patch: both patches give the modified game, as an FE set the
# same as convert makes of it.
fresh_out
"$segacopier_exe" convert game-de.bin --to fe out/want >/dev/null || wrong "segacopier convert game-de.bin failed"
for kind in bps ips; do
  "$segacopier_exe" patch game.bin -p de.$kind --to fe out/got >/dev/null ||
    wrong "segacopier patch game.bin -p de.$kind failed"
  for piece in out/want.*; do
    cmp -s "$piece" "out/got.${piece##*.}" || wrong "segacopier patch -p de.$kind: ${piece#out/want} differs"
  done
  rm -f out/got.*
done
check_tildra s8 1 008
fresh_out
"$tool_dir/oskrim" big.bin out/cut.bin $cut_start $cut_length || wrong "oskrim failed"
[ "$(stat -c %s out/cut.bin)" -eq $cut_length ] || wrong "oskrim: out/cut.bin has a wrong size"
cmp -s -n $cut_length -i $cut_start:0 big.bin out/cut.bin || wrong "oskrim: wrong bytes"
fresh_out

# --- the commands ---------------------------------------------------------
# name|group|role|bound|command. The role is "yardstick" (the floor the
# ratio is taken to), "tool" (held to the bound, or shown against the
# yardstick when the bound is "-") or "info" (cat: shown, not judged).
# Commands that redirect need a shell; the others are started directly.

q() { printf '%q' "$1"; }
V=$(q "$tool_dir/varnok") T=$(q "$tool_dir/tildra") O=$(q "$tool_dir/oskrim")
S=$(q "$segacopier_exe")
cores=$(nproc)
library_bound=$SEGACOPIER_LIBRARY_BOUND
[ "$cores" -ge $SEGACOPIER_LIBRARY_CORES ] || library_bound=-
dd8k="bs=8k status=none"
dd8k512="bs=8k seek=512 oflag=seek_bytes status=none"
rows=(
  "dd-8k|varnok|yardstick|-|dd if=image.bin of=out/all.bin $dd8k"
  "varnok|varnok|tool|$CONVERTER_BOUND|$V fe out/md"
  "varnok-n|varnok|tool|$CONVERTER_BOUND|$V -n fe out/md"
  "cat-pieces|varnok|info|-|cat $piece_list>out/all.bin"
  "dd-8k-at-512|tildra|yardstick|-|dd if=image.bin of=out/all.bin $dd8k512"
  "tildra|tildra|tool|$CONVERTER_BOUND|$T mgd out/fe"
  "cat-mgd2|tildra|info|-|cat $mgd_list>out/all.bin"
  "dd-32k|oskrim|yardstick|-|dd if=big.bin of=out/cut.bin bs=32k skip=1 count=$((cut_length / block32k)) status=none"
  "oskrim|oskrim|tool|$OSKRIM_BOUND|$O big.bin out/cut.bin $cut_start $cut_length"
  "sha1sum-image|sc-info|yardstick|-|sha1sum image.bin"
  "sc-info|sc-info|tool|$SEGACOPIER_INFO_BOUND|$S info image.bin"
  "sha1sum-lib|sc-lib|yardstick|-|sha1sum $lib_list"
  "sc-info-lib|sc-lib|tool|$library_bound|$S info --json $lib_list"
  "cat-lib|sc-lib|info|-|cat $lib_list"
  "cat-image-smd|sc-smd|yardstick|-|cat image.bin >out/all.bin"
  "sc-to-smd|sc-smd|tool|$SEGACOPIER_BOUND|$S convert image.bin --to smd out/x.smd >/dev/null"
  "split-fe|sc-fe|yardstick|-|split -b $half_piece image.bin out/fe >/dev/null"
  "sc-to-fe|sc-fe|tool|$SEGACOPIER_BOUND|$S convert image.bin --to fe out/fe >/dev/null"
  "cat-image-fe|sc-fe|info|-|cat image.bin >out/all.bin"
  "split-mgd2|sc-mgd2|yardstick|-|split -b $unit image.bin out/md >/dev/null"
  "sc-to-mgd2|sc-mgd2|tool|$SEGACOPIER_BOUND|$S convert image.bin --to mgd2 out/md >/dev/null"
  "cat-image|sc-mgd2|info|-|cat image.bin >out/all.bin"
  "cat-smd|sc-from-smd|yardstick|-|cat game.smd >out/all.bin"
  "sc-from-smd|sc-from-smd|tool|$SEGACOPIER_BOUND|$S convert game.smd out/game.bin >/dev/null"
  "cat-pieces-sc|sc-bin|yardstick|-|cat $piece_list>out/all.bin"
  "sc-to-bin|sc-bin|tool|$SEGACOPIER_BOUND|$S convert --from fe fe out/game.bin >/dev/null"
  "cat-mgd2-sc|sc-from-mgd2|yardstick|-|cat $mgd_list>out/all.bin"
  "sc-from-mgd2|sc-from-mgd2|tool|$SEGACOPIER_BOUND|$S convert mgdA.$ext out/game.bin >/dev/null"
  "sc-convert|sc-patch|yardstick|-|$S convert game.bin --to fe out/fe >/dev/null"
  "sc-patch-bps|sc-patch|report|$PATCH_BOUND|$S patch game.bin -p de.bps --to fe out/fe >/dev/null"
  "sc-patch-ips|sc-patch|report|$PATCH_BOUND|$S patch game.bin -p de.ips --to fe out/fe >/dev/null"
  "dd-8k-8|varnok-8|yardstick|-|dd if=s8A.008 of=out/all.bin $dd8k"
  "varnok-8|varnok-8|tool|$SMALL_BOUND|$V s8 out/md"
  "varnok-n-8|varnok-8|tool|$SMALL_BOUND|$V -n s8 out/md"
  "cat-pieces-8|varnok-8|info|-|cat s8.1 s8.2 >out/all.bin"
  "dd-8k-at-512-8|tildra-8|yardstick|-|dd if=s8A.008 of=out/all.bin $dd8k512"
  "tildra-8|tildra-8|tool|$SMALL_BOUND|$T s8 out/fe"
  "cat-mgd2-8|tildra-8|info|-|cat s8A.008 >out/all.bin"
)
# How each command is shown in the table.
show() {
  case "$1" in
    dd-8k) echo "dd bs=8k (the same $mbit Mbit, one file)" ;;
    varnok) echo "varnok fe out/md" ;;
    varnok-n) echo "varnok -n fe out/md" ;;
    cat-pieces) echo "cat fe.1 ... fe.$pieces > out" ;;
    dd-8k-at-512) echo "dd bs=8k seek=512 oflag=seek_bytes (same)" ;;
    tildra) echo "tildra mgd out/fe" ;;
    cat-mgd2) echo "cat mgdA.$ext ... mgd$(letter $((units - 1))).$ext > out" ;;
    dd-32k) echo "dd bs=32k skip=1 count=$((cut_length / block32k))" ;;
    oskrim) echo "oskrim big.bin out $cut_start $cut_length" ;;
    sha1sum-image) echo "sha1sum image.bin (the $mbit Mbit plain image)" ;;
    sc-info) echo "segacopier info image.bin" ;;
    sha1sum-lib) echo "sha1sum lib/g0000.bin ... ($library images of 512 KiB)" ;;
    sc-info-lib) echo "segacopier info --json lib/g0000.bin ... (-j $cores)" ;;
    cat-lib) echo "cat lib/g0000.bin ... > /dev/null" ;;
    cat-image | cat-image-smd | cat-image-fe) echo "cat image.bin > out (the $mbit Mbit plain image)" ;;
    sc-to-smd) echo "segacopier convert image.bin --to smd out/x.smd" ;;
    split-fe) echo "split -b $half_piece image.bin out/fe ($pieces files)" ;;
    sc-to-fe) echo "segacopier convert image.bin --to fe out/fe" ;;
    split-mgd2) echo "split -b $unit image.bin out/md ($units files)" ;;
    sc-to-mgd2) echo "segacopier convert image.bin --to mgd2 out/md" ;;
    cat-smd) echo "cat game.smd > out" ;;
    sc-from-smd) echo "segacopier convert game.smd out/game.bin" ;;
    cat-pieces-sc) echo "cat fe.1 ... fe.$pieces > out" ;;
    sc-to-bin) echo "segacopier convert --from fe fe out/game.bin" ;;
    cat-mgd2-sc) echo "cat mgdA.$ext ... mgd$(letter $((units - 1))).$ext > out" ;;
    sc-from-mgd2) echo "segacopier convert mgdA.$ext out/game.bin" ;;
    sc-convert) echo "segacopier convert game.bin --to fe out/fe (the $((8 * game_units)) Mbit game)" ;;
    sc-patch-bps) echo "segacopier patch game.bin -p de.bps --to fe out/fe ($(stat -c %s de.bps) bytes)" ;;
    sc-patch-ips) echo "segacopier patch game.bin -p de.ips --to fe out/fe ($(stat -c %s de.ips) bytes)" ;;
    dd-8k-8) echo "dd bs=8k (the same 8 Mbit, one file)" ;;
    varnok-8) echo "varnok s8 out/md" ;;
    varnok-n-8) echo "varnok -n s8 out/md" ;;
    cat-pieces-8) echo "cat s8.1 s8.2 > out" ;;
    dd-8k-at-512-8) echo "dd bs=8k seek=512 oflag=seek_bytes (same)" ;;
    tildra-8) echo "tildra s8 out/fe" ;;
    cat-mgd2-8) echo "cat s8A.008 > out" ;;
  esac
}

declare -A CMD GROUP ROLE BOUND
names=()
for row in "${rows[@]}"; do
  IFS='|' read -r name group role bound cmd <<<"$row"
  names+=("$name")
  CMD[$name]=$cmd GROUP[$name]=$group ROLE[$name]=$role BOUND[$name]=$bound
done
# needs_shell NAME: the command redirects.
needs_shell() { [[ ${CMD[$1]} == *'>'* ]]; }
# The commands of the given groups, in table order.
of_groups() {
  local name group
  for name in "${names[@]}"; do
    for group in "$@"; do [ "${GROUP[$name]}" != "$group" ] || echo "$name"; done
  done
}
mapfile -t converters < <(of_groups varnok tildra)
mapfile -t segacopier < <(of_groups sc-info sc-lib sc-smd sc-fe sc-mgd2 sc-from-smd sc-bin sc-from-mgd2 sc-patch)
mapfile -t copier < <(of_groups oskrim)
mapfile -t tiny < <(of_groups varnok-8 tildra-8)

# --- timing ---------------------------------------------------------------

mkdir results
log=$work/hyperfine.log
# hyperfine_ SHELL JSON NAME...: one hyperfine run over the NAMEs with
# $runs_ runs each, through SHELL ("none" for no shell).
hyperfine_() {
  local shell=$1 json=$2 name args=()
  shift 2
  for name in "$@"; do args+=(-n "$name" "${CMD[$name]}"); done
  hyperfine --style basic --shell "$shell" --warmup 1 --runs "$runs_" \
    --prepare "sh -c 'rm -rf out && mkdir out'" --export-json "$json" "${args[@]}" >>"$log" 2>&1 ||
    { cat "$log" >&2; die "hyperfine failed (log above)"; }
}
# measure SET ROUNDS RUNS NAME...: ROUNDS rounds over all NAMEs, each round
# starting one command further along; the direct ones and the ones through
# sh in two hyperfine runs, which of them first alternating by round.
measure() {
  local set=$1 rounds_=$2 runs_=$3
  shift 3
  local list=("$@") n=$# r i name direct shelled
  for ((r = 0; r < rounds_; r++)); do
    direct=() shelled=()
    for ((i = 0; i < n; i++)); do
      name=${list[$(((i + r) % n))]}
      if needs_shell "$name"; then shelled+=("$name"); else direct+=("$name"); fi
    done
    if ((r % 2 == 0)); then
      [ ${#direct[@]} -eq 0 ] || hyperfine_ none "results/$set-$r-direct.json" "${direct[@]}"
      [ ${#shelled[@]} -eq 0 ] || hyperfine_ sh "results/$set-$r-sh.json" "${shelled[@]}"
    else
      [ ${#shelled[@]} -eq 0 ] || hyperfine_ sh "results/$set-$r-sh.json" "${shelled[@]}"
      [ ${#direct[@]} -eq 0 ] || hyperfine_ none "results/$set-$r-direct.json" "${direct[@]}"
    fi
  done
}

load_start=$(cut -d ' ' -f 1-3 /proc/loadavg)
echo "bench: timing ${#converters[@]} commands, $rounds rounds of $runs runs each"
measure converters $rounds $runs "${converters[@]}"
echo "bench: timing ${#segacopier[@]} segacopier commands and their floors, $sc_rounds rounds of $sc_runs runs each"
measure segacopier $sc_rounds $sc_runs "${segacopier[@]}"
echo "bench: timing ${#copier[@]} commands, $big_rounds rounds of $big_runs runs each"
measure copier $big_rounds $big_runs "${copier[@]}"
echo "bench: timing ${#tiny[@]} commands (8 Mbit), $tiny_rounds rounds of $tiny_runs runs each"
measure tiny $tiny_rounds $tiny_runs "${tiny[@]}"

# name, median, first and third quartile (seconds) and the number of runs.
declare -A MED Q1 Q3 COUNT
while IFS=$'\t' read -r name med q1 q3 count; do
  MED[$name]=$med Q1[$name]=$q1 Q3[$name]=$q3 COUNT[$name]=$count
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

# --- the tables -----------------------------------------------------------

ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "n/a" }'; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == "n/a" || a > b) }'; }
# against_cat NAME CAT: the ratio of NAME's median to CAT's, and the
# difference in milliseconds.
against_cat() {
  awk -v a="${MED[$1]}" -v b="${MED[$2]}" \
    'BEGIN { if (b > 0) printf "%.2f (%+.1f ms)", a / b, (a - b) * 1000; else printf "n/a" }'
}

failed=()
# table GROUP...: one line per command of the GROUPs.
table() {
  local group name yard cat r bound verdict vs_cat rss_mib rss_bound memory_bound
  echo "| command | median ms (quartiles) | ratio | bound | vs cat (information) | peak RSS | verdict |"
  echo "|---|---|---|---|---|---|---|"
  for group in "$@"; do
    yard="" cat=""
    for name in "${names[@]}"; do
      [ "${GROUP[$name]}" = "$group" ] || continue
      [ "${ROLE[$name]}" = yardstick ] && yard=$name
      [ "${ROLE[$name]}" = info ] && cat=$name
    done
    for name in "${names[@]}"; do
      [ "${GROUP[$name]}" = "$group" ] || continue
      r=$(ratio "${MED[$name]}" "${MED[$yard]}")
      bound="" vs_cat=""
      [ -z "$cat" ] || [ "$name" = "$cat" ] || vs_cat=$(against_cat "$name" "$cat")
      rss_mib=$(awk -v k="${RSS[$name]}" 'BEGIN { printf "%.1f MiB", k / 1024 }')
      case "${ROLE[$name]}" in
        yardstick) verdict="yardstick" ;;
        info) verdict="information" ;;
        report)
          # Shown beside its bounds, not held to them.
          bound="${BOUND[$name]}"
          memory_bound=$(((2 * game_units * unit + $(stat -c %s "de.${name##*-}")) / 1024))
          verdict="reported: ratio $(above "$r" "$bound" && echo over || echo within) $bound"
          local memory=within
          [ "${RSS[$name]}" -le "$memory_bound" ] || memory=over
          verdict="$verdict, memory $memory 2 x image + patch ($((memory_bound / 1024)) MiB); not enforced"
          ;;
        tool)
          if [ "$name" = sc-info-lib ] && [ "${BOUND[$name]}" = - ]; then
            verdict="not enforced: $cores cores, the bound holds from $SEGACOPIER_LIBRARY_CORES"
          elif [ "${BOUND[$name]}" = - ]; then
            verdict="no bound"
          else
            bound="${BOUND[$name]}"
            verdict="within"
            if above "$r" "$bound"; then
              # A quick run's few runs on small inputs say little about the
              # ratio: it is shown, and not held to the bound.
              if [ $quick -eq 1 ]; then
                verdict="not enforced (quick)"
              else
                verdict="**over the bound**"
              fi
              failed+=("$name: ratio $r to $yard is over $bound")
            fi
          fi
          rss_bound=$RSS_BOUND_KIB
          [[ $group != sc-* ]] || rss_bound=$SEGACOPIER_RSS_BOUND_KIB
          # info keeps two 1 MiB buffers for each of its threads.
          [ "$group" != sc-lib ] || rss_bound=$((SEGACOPIER_RSS_BOUND_KIB + 2048 * cores))
          if [ "${RSS[$name]}" -gt "$rss_bound" ]; then
            if [ $quick -eq 1 ]; then
              verdict="$verdict, memory over $((rss_bound / 1024)) MiB: not enforced (quick)"
            else
              verdict="$verdict, **memory over $((rss_bound / 1024)) MiB**"
            fi
            failed+=("$name: peak RSS $rss_mib is over $((rss_bound / 1024)) MiB")
          fi
          ;;
      esac
      # shellcheck disable=SC2016 # the backquotes are Markdown
      printf '| `%s` | %s (%s-%s) | %s | %s | %s | %s | %s |\n' "$(show "$name")" \
        "$(ms "${MED[$name]}")" "$(ms "${Q1[$name]}")" "$(ms "${Q3[$name]}")" \
        "$r" "$bound" "$vs_cat" "$rss_mib" "$verdict"
    done
  done
}

cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
echo
echo "Machine: ${cpu:-unknown CPU}, $cores CPUs for the bench, Linux $(uname -r), $(df --output=fstype "$work" | tail -n 1) in $(dirname "$work");" \
  "$(cat --version | head -n 1), hyperfine $(hyperfine --version | awk '{ print $2 }');" \
  "load average $load_start at the start, $(cut -d ' ' -f 1-3 /proc/loadavg) at the end."
# How the tools are linked, as file(1) says it: the small end depends on it.
linkage=$(file -b "$tool_dir/varnok" | grep -oE 'static-pie linked|statically linked|dynamically linked' ||
  echo "linked as file(1) does not say")
echo "Tools: $tool_dir, $linkage."
echo "Median wall time over ${COUNT[varnok]} runs (${COUNT[oskrim]} for oskrim and its yardstick, ${COUNT[varnok-8]} at 8 Mbit), quartiles in brackets;" \
  "ratio = median / median of the group's yardstick (the dd with the tool's block size; sha1sum, cat or split for segacopier);" \
  "vs cat = median / median of cat of the same files, and the difference; peak RSS = peak resident memory."
echo
table varnok tildra oskrim
echo
echo "segacopier, held to sha1sum (info) and to cat or split of the same bytes (convert);" \
  "peak RSS bound $((SEGACOPIER_RSS_BOUND_KIB / 1024)) MiB, and 2 MiB more per core for info over the library:"
echo
table sc-info sc-lib sc-smd sc-fe sc-mgd2 sc-from-smd sc-bin sc-from-mgd2
echo
echo "segacopier patch, against convert of the same game to the same FE set (reported, not enforced):"
echo
table sc-patch
echo
echo "The small end, 8 Mbit (one 8M unit):"
echo
table varnok-8 tildra-8
echo

# segacopier's WebAssembly module (the code the page runs) under node, as
# the web build's tests start it (cmake/web-run.js), a report without a
# bound: info of a 32 Mbit image beside the native program, and node's own
# start-up for scale.
web_js=$root/build/web/src/segacopier/segacopier.js
echo "segacopier as WebAssembly under node ($web_js):"
echo
if [ -f "$web_js" ] && command -v node >/dev/null 2>&1; then
  head -c $((4 << 20)) /dev/urandom >image32.bin
  hyperfine -N --style basic --warmup 1 --runs "$([ $quick -eq 1 ] && echo 3 || echo 10)" \
    --export-json results/web.json -n native "$segacopier_exe info image32.bin" \
    -n wasm "node $root/cmake/web-run.js $web_js info image32.bin" -n node "node -e 0" \
    >>"$log" 2>&1 || { cat "$log" >&2; die "hyperfine failed (log above)"; }
  echo "| info of a 32 Mbit plain image | median ms | ratio |"
  echo "|---|---|---|"
  jq -r '.results | (.[0].median) as $n | .[] |
    "| \(if .command == "native" then "native segacopier" elif .command == "wasm" then
      "segacopier.wasm under node (start-up and compiling the module included)" else
      "node -e 0 (node starting alone)" end) | \(.median * 1000 * 10 | round / 10) | \(.median / $n * 100 | round / 100) |"' \
    results/web.json
else
  echo "not built: build/web (cmake --workflow --preset web, or scripts/ci-web.sh) and node are needed"
fi
echo

# The web page, a report without a bound: its files' size gzipped, and a
# 24 Mbit conversion in headless Chromium against the native program (both
# built by scripts/ci-web.sh; the report says so when they are not there).
echo "The web page (build/web/page):"
echo
if [ -d "$root/web/node_modules/puppeteer-core" ]; then
  NATIVE_TOOLS_DIR="$root/build/tools" node "$root/web/bench.mjs" "$([ $quick -eq 1 ] && echo 3 || echo 10)" ||
    echo "bench: the web page's report failed"
else
  echo "web page: no web/node_modules (npm ci --prefix web; scripts/ci-web.sh does it)"
fi
echo

if [ ${#failed[@]} -eq 0 ]; then
  echo "bench: every bounded ratio and every tool's peak memory is within its bound"
  exit 0
fi
if [ $quick -eq 1 ]; then
  for f in "${failed[@]}"; do echo "bench: not enforced (quick): $f"; done
  echo "bench: --quick: the bounds are reported, not enforced"
  exit 0
fi
for f in "${failed[@]}"; do echo "bench: $f"; done
exit 1
