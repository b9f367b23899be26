#!/bin/sh
# Generates a 16 Mbit FE piece set in a scratch directory, converts it with
# varnok and shows what was written. The directory is kept, so that the
# files can be looked at afterwards; the last line names it.
# Usage: scripts/demo.sh [build-dir]
set -eu
build=$(cd "${1:-build/tools}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/varnok-demo.XXXXXX")
cd "$work"

# Half-block h (8,192 bytes) of the image is filled with the byte h mod 256,
# so the output shows where every half-block went.
halfblock() { head -c 8192 /dev/zero | tr '\0' "\\$(printf %03o "$1")"; }
h=0
for piece in 1 2 3 4; do
  head -c 512 /dev/zero >"thor.$piece"          # piece header
  n=0
  while [ $n -lt 64 ]; do                       # 64 half-blocks of payload
    halfblock $((h % 256)) >>"thor.$piece"
    h=$((h + 1)); n=$((n + 1))
  done
done

echo "\$ varnok thor md16066"
"$build/varnok" thor md16066
echo
echo "\$ ls -l"
ls -l
echo
echo "The first byte of each of the 128 half-blocks of md16066A.018, in file"
echo "order. Half-block h of the FE image (the payloads in piece order) is filled"
echo "with the byte h, so each number is the FE half-block that landed there: the"
echo "interlace undone, first the first halves of the 64 blocks (the even ones),"
echo "then their second halves (the odd ones). md16066B.018 holds the FE"
echo "half-blocks 128 to 255 in the same way."
j=0
while [ $j -lt 128 ]; do
  od -An -tu1 -j $((j * 8192)) -N1 md16066A.018
  j=$((j + 1))
done | xargs -n 16 echo
echo
echo "The files are kept in $work: look at them there"
echo "(od -An -tu1 -j 8192 -N1 $work/md16066A.018 shows the second number, 2),"
echo "and remove the directory when done: rm -r $work"
