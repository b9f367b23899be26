#!/usr/bin/env bash
# Checks the user documentation and the packages:
#   - the manual pages: groff -man -ww -z and mandoc -T lint report nothing,
#     man renders each at 80 columns without a warning, and every message
#     the tools print is described in its page; the converters' OPTIONS say
#     which arguments end the options, REPORTING BUGS gives the package's
#     maintainer address, and each page's footer names the project version;
#   - docs/layout.svg is what docs/make-layout-svg.py draws;
#   - the walk-throughs of docs/guide.md: every command in its "console"
#     blocks is run, in order, in a scratch directory, and must print what
#     the guide shows;
#   - bash completion of the four programs;
#   - cpack builds the .tar.gz and the .deb in a scratch build directory; the
#     .deb holds the executables, the pages, the completions, the changelog
#     and the licence as Debian's machine-readable copyright file, lintian
#     finds no error and no hardening tag in it (its other warnings and notes
#     are shown), its description names the MGD2 files right and its pages
#     the version of the build, it installs with dpkg into a scratch root,
#     runs there (usage texts, a conversion both ways, "-" and "--help"
#     ending the options, a byte-range copy) and is removed again leaving no
#     file; the
#     .tar.gz holds the same files with LICENSE in place of copyright, its
#     executables are statically linked (the .deb's dynamically), and they
#     run;
#   - the README's first screen: where to get and check each download, and
#     the two commands from a plain ROM to floppy images, which are run;
#     every local server of the docs bound to 127.0.0.1; the guide's title
#     and the .deb's description name segacopier's work.
#
# Needs, installed here when missing (Debian packages): groff-base (groff),
# man-db (man), mandoc, dpkg-dev (dpkg-deb, dpkg-shlibdeps,
# dpkg-parsechangelog), lintian, python3, gzip, bsdextrautils (col), file,
# and cmake, ninja-build and g++ for the build (the packages are built with
# the README's command, Ninja as its generator).
#
# Usage: scripts/check-docs.sh    Exit status 0 when every check passes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

missing=()
need() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need groff groff-base
need man man-db
need mandoc mandoc
need dpkg-deb dpkg-dev
need dpkg-shlibdeps dpkg-dev
need dpkg-parsechangelog dpkg-dev
need lintian lintian
need python3 python3
need gzip gzip
need col bsdextrautils
need file file
need cmake cmake
need ninja ninja-build
need g++ g++
if [ ${#missing[@]} -gt 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ "${CI:-}" = true ]; then apt-get update -q; fi
  apt-get install -y -q "${missing[@]}"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-docs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=scripts/checks.sh
. "$root/scripts/checks.sh"

export MANPAGER=cat PAGER=cat LC_ALL=C.UTF-8
pages=(varnok tildra oskrim segacopier)

# page_renders FILE: man shows the page (a source or an installed .1.gz) at
# 80 columns with a NAME section and without a warning; prints what is
# wrong otherwise.
page_renders() {
  local out err
  out=$(MANWIDTH=80 man -E UTF-8 -l "$1" 2>/dev/null) || true
  err=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null) || true
  grep -q '^NAME$' <<<"$out" || echo "no NAME section in what man shows"
  [ -z "$err" ] || printf '%s\n' "$err"
}

# ---------------------------------------------------------------- the pages
for page in "${pages[@]}"; do
  src=docs/man/$page.1
  quiet "groff -man -ww -z $src" groff -man -ww -z "$src"
  quiet "mandoc -T lint $src" mandoc -T lint "$src"
  quiet "man shows $src at 80 columns without warnings" page_renders "$src"
done

# The page as one line per paragraph, runs of blanks squeezed, so that a
# message can be looked for whole.
flat_page() { MANWIDTH=2000 man -E UTF-8 -l "docs/man/$1.1" 2>/dev/null | col -b | tr -s ' ' || true; }

for page in "${pages[@]}"; do
  text=$(flat_page "$page")
  for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" DIAGNOSTICS EXAMPLES AUTHORS \
    "REPORTING BUGS" COPYRIGHT "SEE ALSO"; do
    if ! grep -qx "$section" <<<"$text"; then fail "$page(1) has no $section section"; fi
  done
done

# section_of PAGE SECTION: the text of one section of the flattened page.
section_of() { flat_page "$1" | awk -v s="$2" '/^[A-Z][A-Z ]*$/ { on = ($0 == s); next } on'; }

# The converters' option scanner ends the options at "--", at a lone "-"
# and at every "--word", and drops that argument; their OPTIONS must say so
# (run_installed runs "tildra -" and "varnok --help" to show that they do).
for page in varnok tildra; do
  options=$(section_of "$page" OPTIONS | tr '\n' ' ' | tr -s ' ')
  prefix=thor
  [ "$page" = varnok ] || prefix=md16066
  for words in \
    'An argument --, a lone -, and every argument that starts with -- (such as --help) end the options, and are dropped' \
    "So $page --help $prefix out converts like $page $prefix out."; do
    check "$page(1) OPTIONS says: $words" grep -qF -- "$words" <<<"$options"
  done
done

# REPORTING BUGS gives the maintainer address the package names by default.
address=$(sed -n 's/^set(SEGACOPIER_PACKAGE_MAINTAINER "[^"<]*<\([^>]*\)>".*/\1/p' cmake/docs.cmake)
[ -n "$address" ] || fail "no default maintainer address found in cmake/docs.cmake"
for page in "${pages[@]}"; do
  check "$page(1) REPORTING BUGS gives the maintainer address <$address>" \
    grep -qF "<$address>" <<<"$(section_of "$page" "REPORTING BUGS")"
  check "$page(1) COPYRIGHT names the MIT licence and LICENSE" \
    grep -qE 'MIT licence.*LICENSE' <<<"$(section_of "$page" COPYRIGHT | tr '\n' ' ')"
done

# The footer of each page, the .TH line's fourth field: "segacopier VERSION".
# th_version FILE: the version there, of a source page or an installed .1.gz.
th_version() {
  { if [[ $1 == *.gz ]]; then gzip -dc "$1"; else cat "$1"; fi; } |
    sed -n '1s/^\.TH [^ ]* [^ ]* [^ ]* "segacopier \([^"]*\)".*/\1/p'
}
project_version=$(sed -n 's/^project(segacopier VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for page in "${pages[@]}"; do
  check "docs/man/$page.1 names version $project_version, the project's, in its footer" \
    test "$(th_version "docs/man/$page.1")" = "$project_version"
done

# Every message of the tools, as a table: the page that describes it, the
# text shown in the page (placeholders in italics there), the source file
# that prints it and the literal text in that source. A message changed in
# the source without its page fails here.
messages() {
  cat <<'EOF'
varnok|Checking for name's existence...|src/tools/varnok.cpp|"Checking for %s's existence...\n"
varnok|Game file size: NMb|src/tools/varnok.cpp|"Game file size: %lldMb\n"
varnok|Writing 'name'... finished!|src/tools/varnok.cpp|"Writing '%s'..."
varnok|Writing 'name'... finished!|src/tools/varnok.cpp|" finished!\n"
varnok|Unknown option: '?'!|src/tools/varnok.cpp|"Unknown option: '%c'!\n"
varnok|The first input file 'in-prefix.1' is not found!|src/tools/varnok.cpp|"The first input file '%s' is not found!\n"
varnok|Error: File 'in-prefix.n' has an invalid file size|src/tools/varnok.cpp|"Error: File '%s' has an invalid file size\n"
varnok|Error: the pieces hold more than 9223372036854775807 bytes, far more than the letters A to Z can name (208Mb)|src/tools/varnok.cpp|"Error: the pieces hold more than %lld bytes, far more than the letters A to "
varnok|Total file size not divisible by 8M, aborted|src/tools/varnok.cpp|"Total file size not divisible by 8M, aborted\n"
varnok|Error: the pieces hold less than 1Mb, there is nothing to convert|src/tools/varnok.cpp|"Error: the pieces hold less than 1Mb, there is nothing to convert\n"
varnok|Error: NMb would need K output files, but the letters A to Z name at most 26 (208Mb)|src/tools/varnok.cpp|"Error: %lldMb would need %lld output files, but the letters A to Z name "
varnok|Warning: the last N bytes, less than 1Mb, are not converted|src/tools/varnok.cpp|"Warning: the last %lld bytes, less than 1Mb, are not converted\n"
varnok|Error: Read Error?|src/tools/varnok.cpp|"Error: Read Error?\n"
varnok|aread(): offset out of bound!|src/tools/varnok.cpp|"aread(): offset out of bound!\n"
varnok|VARNOK v1.0|src/tools/varnok.cpp|"\nVARNOK v1.0  SEGA Flying Eagle / Double Pro Fighter to MGD2 converter\n"
tildra|reading file 'name'...|src/tools/tildra.cpp|"reading file '%s'...\n"
tildra|writing 'name'... finished!|src/tools/tildra.cpp|"writing '%s'... "
tildra|writing 'name'... finished!|src/tools/tildra.cpp|"finished!\n"
tildra|Conversion Finished!|src/tools/tildra.cpp|"\nConversion Finished!\n"
tildra|Unknown option '-?'!|src/tools/tildra.cpp|"Unknown option '-%c'!\n"
tildra|The first file: in-prefixA.* is not found!|src/tools/tildra.cpp|"The first file: %sA.* is not found!\n"
tildra|size of 'name' is not a multiple of 8M!|src/tools/tildra.cpp|"size of '%s' is not a multiple of 8M!\n"
tildra|Error: the input files hold no 8M unit, nothing was converted|src/tools/tildra.cpp|"Error: the input files hold no 8M unit, nothing was converted\n"
tildra|Error: Read Error!|src/razida/fileio.cpp|"Error: Read Error!\n"
tildra|Error: disk full?|src/razida/fileio.cpp|"Error: disk full?\n"
tildra|TILDRA v2.0a|src/tools/tildra.cpp|"\nTILDRA v2.0a - MGD2 to SEGA Flying Eagle format convertor\n"
varnok|Error: disk full?|src/razida/fileio.cpp|"Error: disk full?\n"
varnok|error openning name: text|src/razida/fileio.cpp|"error openning %s: %s\n"
tildra|error openning name: text|src/razida/fileio.cpp|"error openning %s: %s\n"
varnok|error openning name: Not a regular file|src/razida/fileio.cpp|"Not a regular file"
tildra|error openning name: Not a regular file|src/razida/fileio.cpp|"Not a regular file"
varnok|Error: 'name' is one of the input files|src/razida/fileio.cpp|"Error: '%s' is one of the input files\n"
tildra|Error: 'name' is one of the input files|src/razida/fileio.cpp|"Error: '%s' is one of the input files\n"
varnok|error closing name: text|src/razida/fileio.cpp|"error closing "
tildra|error closing name: text|src/razida/fileio.cpp|"error closing "
varnok|error writing standard output: text|src/razida/wait.cpp|"error writing standard output"
tildra|error writing standard output: text|src/razida/wait.cpp|"error writing standard output"
varnok|press ANY KEY to continue...|src/razida/wait.cpp|"press ANY KEY to continue..."
varnok|Warning: 'name' is left from an earlier run and is not part of this set; remove it before converting the set again|src/razida/wait.cpp|"Warning: '%s' is left from an earlier run and is not part of this set; remove "
varnok|Warning: could not check whether 'name' is left from an earlier run: text|src/razida/wait.cpp|"Warning: could not check whether '%s' is left from an earlier run: %s\n"
tildra|Warning: 'name' is left from an earlier run and is not part of this set; remove it before converting the set again|src/razida/wait.cpp|"Warning: '%s' is left from an earlier run and is not part of this set; remove "
tildra|Warning: could not check whether 'name' is left from an earlier run: text|src/razida/wait.cpp|"Warning: could not check whether '%s' is left from an earlier run: %s\n"
tildra|press ANY KEY to continue...|src/razida/wait.cpp|"press ANY KEY to continue..."
varnok|get command line option: Invalid argument|src/razida/getopt.cpp|"get command line option"
tildra|get command line option: Invalid argument|src/razida/getopt.cpp|"get command line option"
varnok|error reading the command line: text|src/tools/varnok.cpp|"error reading the command line"
tildra|error reading the command line: text|src/tools/tildra.cpp|"error reading the command line"
oskrim|error reading the command line: text|src/tools/oskrim.cpp|"error reading the command line"
oskrim|OSKRIM v1.0|src/tools/oskrim.cpp|"\nOSKRIM v1.0\n"
oskrim|Usage: program <in-file> <out-file> <start> <length>|src/tools/oskrim.cpp|"Usage: %s <in-file> <out-file> <start> <length>\n"
oskrim|Error: <start> must be a number from 0 to 9223372036854775807, not 'arg'|src/tools/oskrim.cpp|"Error: %s must be a number from 0 to 9223372036854775807, not '%s'\n"
oskrim|Error: <length> must be a number from 0 to 9223372036854775807, not 'arg'|src/tools/oskrim.cpp|number_argument("<length>"
oskrim|Error: <start> must be a number from 0 to 9223372036854775807, not 'arg'|src/tools/oskrim.cpp|number_argument("<start>"
oskrim|Error: cannot open 'name': text|src/tools/oskrim.cpp|"Error: cannot %s '%s': %s\n"
oskrim|Error: cannot open 'name': text|src/tools/oskrim.cpp|fail_on("open"
oskrim|Error: cannot position in 'name': text|src/tools/oskrim.cpp|fail_on("position in"
oskrim|Error: cannot read 'name': text|src/tools/oskrim.cpp|fail_on("read"
oskrim|Error: cannot write 'name': text|src/tools/oskrim.cpp|fail_on("write"
oskrim|Error: cannot close 'name': text|src/tools/oskrim.cpp|fail_on("close"
oskrim|Error: cannot write 'name': only N of M bytes written (disk full?)|src/tools/oskrim.cpp|"Error: cannot write '%s': only %lld of %lld bytes written (disk full?)\n"
varnok|Error: 'name' is the same file as 'earlier'|src/razida/fileio.cpp|"Error: '%s' is the same file as '%s'\n"
tildra|Error: 'name' is the same file as 'earlier'|src/razida/fileio.cpp|"Error: '%s' is the same file as '%s'\n"
varnok|Error: 'name' is a device name on Windows|src/razida/fileio.cpp|"Error: '%s' is a device name on Windows\n"
tildra|Error: 'name' is a device name on Windows|src/razida/fileio.cpp|"Error: '%s' is a device name on Windows\n"
oskrim|Error: 'name' is a device name on Windows|src/tools/oskrim.cpp|"Error: '%s' is a device name on Windows\n"
varnok|error opening the null device for a closed standard stream: text|src/tools/varnok.cpp|"error opening the null device for a closed standard stream"
tildra|error opening the null device for a closed standard stream: text|src/tools/tildra.cpp|"error opening the null device for a closed standard stream"
oskrim|error opening the null device for a closed standard stream: text|src/tools/oskrim.cpp|"error opening the null device for a closed standard stream"
varnok|Warning: the output prefix 'prefix' ends with a path separator, so the files will be named|src/tools/varnok.cpp|"files", names
tildra|Warning: the output prefix 'prefix' ends with a path separator, so the pieces will be named|src/tools/tildra.cpp|"pieces", names
varnok|Warning: the output prefix 'prefix' ends with a path separator, so the files will be named|src/razida/wait.cpp|"Warning: the output prefix '%s' ends with a path separator, so the %s will be "
varnok|Warning: could not put the terminal's settings back after the pause: text; if what you type no longer shows, type 'reset' and Enter|src/razida/wait.cpp|"Warning: could not put the terminal's settings back after the pause: %s; if "
tildra|Warning: could not put the terminal's settings back after the pause: text; if what you type no longer shows, type 'reset' and Enter|src/razida/wait.cpp|"Warning: could not put the terminal's settings back after the pause: %s; if "
varnok|Warning: 'name' is left from an earlier run; tildra would read it in place of 'first' of this set: remove it before converting the set again|src/razida/wait.cpp|"Warning: '%s' is left from an earlier run; tildra would read it in place of "
tildra|Error: the input files hold NMb, but the letters A to Z of MGD2 file names, and so varnok, hold at most 26 8M units (208Mb)|src/tools/tildra.cpp|"Error: the input files hold %lldMb, but the letters A to Z of MGD2 file names, "
oskrim|Warning: <start> 'arg' read as N: only decimal digits count|src/tools/oskrim.cpp|"Warning: %s '%s' read as %lld: only decimal digits count\n"
oskrim|Warning: 'name' keeps N bytes past the copied range; remove it first for an exact copy|src/tools/oskrim.cpp|"Warning: '%s' keeps %lld bytes past the copied range; remove it first for an "
oskrim|Warning: could not check the length of 'name': text|src/tools/oskrim.cpp|"Warning: could not check the length of '%s': %s\n"
segacopier|segacopier: cannot read the command line: text|src/segacopier/main.cpp|"segacopier: cannot read the command line"
segacopier|segacopier: cannot open the null device for a closed standard stream: text|src/segacopier/main.cpp|"segacopier: cannot open the null device for a closed standard stream"
segacopier|segacopier: name: no such file, and no FE set (name.1) or MGD2 set (nameA.008, .018 or .038) by that prefix|src/segacopier/detect.cpp|") by that prefix"
segacopier|segacopier: name: is a file and also the prefix of the FE set name.1, ...: give --from bin or --from smd for the file, --from fe (or fe-n) for the set|src/segacopier/detect.cpp|"is a file and also the prefix of "
segacopier|segacopier: name: is the prefix of both an FE set (name.1) and an MGD2 set (nameA.008, .018 or .038): give --from fe (or fe-n) or --from mgd2|src/segacopier/detect.cpp|"): give --from fe (or fe-n) or --from mgd2"
segacopier|segacopier: name: whether the FE data is interlaced cannot be told: "SEGA" is not at 0x100 in either order; give --from fe (interlaced) or --from fe-n (not interlaced)|src/segacopier/source.cpp|"; give --from fe (interlaced) or --from fe-n (not interlaced)"
segacopier|segacopier: name: the file is empty: it holds no image|src/segacopier/detect.cpp|"the file is empty: it holds no image"
segacopier|segacopier: name: holds no image data|src/segacopier/source.cpp|"holds no image data"
segacopier|segacopier: name: is n bytes, shorter than the 512-byte header it must start with|src/segacopier/source.cpp|", shorter than the 512-byte header it must start with"
segacopier|segacopier: name: the image data add up to n bytes, not whole 16 KiB blocks (this file holds m bytes)|src/segacopier/source.cpp|": the image data add up to "
segacopier|segacopier: dest: the image is n Mbit, but MGD2 files are named with the letters A to Z: 208 Mbit at most|src/segacopier/writer.cpp|" Mbit, but MGD2 files are named with the letters A to Z: 208 Mbit at most"
segacopier|segacopier: name: has no game header ("SEGA" is not at 0x100), so --fix-checksum has nowhere to write the checksum|src/segacopier/convert.cpp|"has no game header (\"SEGA\" is not at 0x100), so --fix-checksum has "
segacopier|segacopier: name: exists; --force overwrites it|src/segacopier/io.cpp|"exists; --force overwrites it"
segacopier|segacopier: name: is a device name on Windows|src/segacopier/io.cpp|"is a device name on Windows"
segacopier|segacopier: name: holds more than the n bytes its size says: a file that cannot be measured is no image|src/segacopier/io.cpp|" bytes its size says: a file that cannot be measured is no image"
segacopier|segacopier: name: is one of the inputs|src/segacopier/io.cpp|"is one of the inputs"
segacopier|segacopier: name: is the same file as another output|src/segacopier/io.cpp|"is the same file as another output"
segacopier|segacopier: name: is a pipe: outputs are files|src/segacopier/io.cpp|"is a pipe: outputs are files"
segacopier|segacopier: name: cannot open it: text|src/segacopier/io.cpp|"cannot open it: "
segacopier|segacopier: name: cannot read it: text|src/segacopier/io.cpp|"cannot read it"
segacopier|segacopier: name: cannot create it: text|src/segacopier/io.cpp|"cannot create it"
segacopier|segacopier: name: cannot write it: text|src/segacopier/io.cpp|"cannot write it"
segacopier|segacopier: name: cannot close it: text|src/segacopier/io.cpp|"cannot close it"
segacopier|segacopier: name: is a directory|src/segacopier/io.cpp|"is a directory"
segacopier|segacopier: name: is a device, not a file: it holds no image|src/segacopier/io.cpp|"is a device, not a file: it holds no image"
segacopier|segacopier: name: is a pipe or a socket, not a file: it holds no image|src/segacopier/io.cpp|"is a pipe or a socket, not a file: it holds no image"
segacopier|segacopier: name: is a file of the kernel's /proc file system, which reports no true size: it holds no image|src/segacopier/io.cpp|" file system, which reports no true size: it holds no image"
segacopier|segacopier: folder: cannot read the folder: text|src/segacopier/sets.cpp|"cannot read the folder: "
segacopier|segacopier: folder: cannot read the folder: text|src/segacopier/walk.cpp|"cannot read the folder: "
segacopier|segacopier: warning: folder: the folder holds no files|src/segacopier/info.cpp|": the folder holds no files"
segacopier|segacopier: name.3 is missing, but name.4 is there|src/segacopier/detect.cpp|" is missing, but "
segacopier|segacopier: other does not belong to the set first: its extension is .e, not .f; rename it or remove it|src/segacopier/detect.cpp|"; rename it or remove it"
segacopier|segacopier: one and other differ only in case: both are piece n of the set; remove or rename one|src/segacopier/detect.cpp|" differ only in case: both are "
segacopier|segacopier: one and other both start a set of the prefix prefix: name the set to read by its first file|src/segacopier/detect.cpp|": name the set to read by its first file"
segacopier|segacopier: name: the bytes fit n readings, and the game header checksum is right in none of them: as reading (--from layout), ...; give --from to choose one|src/segacopier/source.cpp|"; give --from to choose one"
segacopier|segacopier: unknown option word; to name a file that starts with '-', write ./word or put -- before it|src/segacopier/main.cpp|"; to name a file that starts with '-', write ./"
segacopier|segacopier: warning: name: SEGA stands at 0x100 of the stored bytes: read as a plain image, though the size is that of an .smd file; give --from smd to read it as one|src/segacopier/detect.cpp|"SEGA stands at 0x100"
segacopier|segacopier: warning: name: --from layout reads it as reading, though evidence, which reads as other (--from other)|src/segacopier/source.cpp|" reads it as "
segacopier|segacopier: warning: the output prefix 'dir/' ends with a path separator, so the pieces will be named 'dir/.1', 'dir/.2', ...|src/segacopier/convert.cpp|"' ends with a path separator, so the "
segacopier|segacopier: convert: the layout of 'dest' cannot be told from its name (.bin, .md, .gen or .smd): give --to bin, smd, fe, fe-n or mgd2|src/segacopier/convert.cpp|"' cannot be told from its name (.bin, .md, .gen or .smd): give --to "
segacopier|segacopier: 'word' is no subcommand: info, convert, patch, diff or disk; run segacopier --help for more information|src/segacopier/main.cpp|"' is no subcommand: info, convert, patch, diff or disk; run segacopier "
segacopier|segacopier: warning: 'name' is left from an earlier run and is not part of this set; remove it before converting the set again|src/segacopier/writer.cpp|"is left from an earlier run and is not part of this set; remove it "
segacopier|segacopier: warning: 'name' is left from an earlier run; tildra would take it before 'first': remove it|src/segacopier/writer.cpp|"is left from an earlier run; tildra would take it before '"
segacopier|padded the image, n bytes (m Mbit), with p bytes of 0x00 to t bytes: layout keeps whole grain|src/segacopier/writer.cpp|"padded the image, %lld bytes (%s Mbit), with %lld bytes of 0x00 to %lld "
segacopier|checksum old replaced by new in the game header of the output|src/segacopier/convert.cpp|"checksum %s replaced by %s in the game header of the output\n"
segacopier|checksum value is right already|src/segacopier/convert.cpp|"checksum %s is right already\n"
segacopier|header byte 1 is 0x00, not 0x03|src/segacopier/image.cpp|", not 0x03"
segacopier|header byte 2 is 0x40 (more pieces follow), but this is the last piece|src/segacopier/image.cpp|"header byte 2 is 0x40 (more pieces follow), but this is the last piece"
segacopier|"SEGA" is not at 0x100 in any order: no game header was found|src/segacopier/source.cpp|"\"SEGA\" is not at 0x100 in any order: no game header was found"
segacopier|segacopier: name: not a DOS 8.3 name: why; rename the file|src/segacopier/disk.cpp|"; rename the file"
segacopier|segacopier: name: not a DOS 8.3 name: why; rename the file|src/segacopier/fat12.cpp|"not a DOS 8.3 name: "
segacopier|'c' is not allowed in one|src/segacopier/fat12.cpp|" is not allowed in one"
segacopier|n characters before the dot, at most 8|src/segacopier/fat12.cpp|" characters before the dot, at most 8"
segacopier|n characters after the dot, at most 3|src/segacopier/fat12.cpp|" characters after the dot, at most 3"
segacopier|more than one dot|src/segacopier/fat12.cpp|: more than one dot"
segacopier|nothing before the dot|src/segacopier/fat12.cpp|: nothing before the dot"
segacopier|nothing after the dot|src/segacopier/fat12.cpp|: nothing after the dot"
segacopier|segacopier: name: not usable on a DOS disk: NAME is a device name; rename the file|src/segacopier/fat12.cpp|" is a device name"
segacopier|segacopier: name: n bytes do not fit on a 720k disk (it holds 730112); --format 1.44m holds it|src/segacopier/fat12.cpp|" bytes do not fit on a "
segacopier|segacopier: name: n bytes do not fit on a 720k disk (it holds 730112); --format 1.44m holds it|src/segacopier/fat12.cpp|" holds it"
segacopier|segacopier: name: n bytes do not fit on a 1.44m disk (it holds 1457664); it fits no floppy format|src/segacopier/fat12.cpp|"; it fits no floppy format"
segacopier|: write the game as an FE set or MGD2 files first (segacopier convert --to fe or --to mgd2), whose files fit|src/segacopier/disk.cpp|": write the game as an FE set or MGD2 files first (segacopier convert --to fe "
segacopier|segacopier: name: a second file named NAME on disk n|src/segacopier/fat12.cpp|"a second file named "
segacopier|segacopier: image: is no FAT12 floppy image: why|src/segacopier/floppy.cpp|"is no FAT12 floppy image: "
segacopier|has no boot sector signature (0x55 0xAA at byte 510)|src/segacopier/fat12_read.cpp|"has no boot sector signature (0x55 0xAA at byte 510)"
segacopier|segacopier: image: path: its chain loops: after cluster n it comes back to cluster m; nothing is read from it|src/segacopier/fat12_read.cpp|"its chain loops: after cluster "
segacopier|segacopier: image: path: its chain leaves the disk: cluster n leads to m, outside the data area (clusters 2 to last); nothing is read from it|src/segacopier/fat12_read.cpp|"its chain leaves the disk: cluster "
segacopier|segacopier: image: path: cluster n of its chain is also in the chain of other; nothing is read from it|src/segacopier/fat12_read.cpp|" of its chain is also in the chain of "
segacopier|segacopier: image: path: its entry says n bytes, c clusters, but its chain from cluster first holds m; nothing is read from it|src/segacopier/fat12_read.cpp|", but its chain from cluster "
segacopier|segacopier: image: FAT 2 differs from FAT 1 at n cluster, the first cluster c, in the chain of path: which copy is right cannot be told; nothing is read from it|src/segacopier/fat12_read.cpp|": which copy is right cannot be told"
segacopier|; nothing is read from it|src/segacopier/floppy.cpp|"; nothing is read from it"
segacopier|segacopier: images: holds n games, name, ...: choose one with --game NAME|src/segacopier/floppy.cpp|": choose one with --game NAME"
segacopier|segacopier: images: holds no game named name; its games: name, ...|src/segacopier/floppy.cpp|"holds no game named "
segacopier|segacopier: images: holds no game: no FE pieces, MGD2 files, .smd files or plain images (.bin, .md, .gen)|src/segacopier/floppy.cpp|"holds no game: no FE pieces, MGD2 files, .smd files or plain images (.bin, .md, .gen)"
segacopier|segacopier: images: path is on more than one disk: image and image|src/segacopier/floppy.cpp|" is on more than one disk: "
segacopier|segacopier: convert: several sources are read together only when they are floppy images, and 'name' is not one|src/segacopier/convert.cpp|"several sources are read together only when they are floppy images, and '"
segacopier|segacopier: convert: --game chooses a game on floppy images|src/segacopier/convert.cpp|"--game chooses a game on floppy images"
segacopier|segacopier: name: is named twice|src/segacopier/disk.cpp|"is named twice"
segacopier|segacopier: name: is named twice: it is one of the set source|src/segacopier/disk.cpp|"is named twice: it is one of the set "
segacopier|segacopier: name: is the same file as other|src/segacopier/disk.cpp|"is the same file as "
segacopier|segacopier: name: is a file and also the prefix of the FE set name.1: name the set by its first file, or the file by another name|src/segacopier/disk.cpp|": name the set by its first file, or the file by another name"
segacopier|segacopier: name: is the prefix of both an FE set (name.1) and an MGD2 set: name the set by its first file|src/segacopier/disk.cpp|") and an MGD2 set: name the set by its first file"
segacopier|segacopier: name: cannot tell the local time of its modification time: text|src/segacopier/disk.cpp|"cannot tell the local time of its modification time"
segacopier|; out-1.img is complete|src/segacopier/disk.cpp|" is complete"
segacopier|; out-1.img to out-n.img are complete|src/segacopier/disk.cpp|" are complete"
segacopier|segacopier: disk: --label 'label': not a volume label: why|src/segacopier/disk.cpp|"disk: --label '"
segacopier|segacopier: disk: --label 'label': not a volume label: why|src/segacopier/fat12.cpp|"not a volume label: "
segacopier|n characters, at most 11|src/segacopier/fat12.cpp|" characters, at most 11"
segacopier|it is empty|src/segacopier/fat12.cpp|: it is empty"
segacopier|it starts with a blank|src/segacopier/fat12.cpp|: it starts with a blank"
segacopier|segacopier: warning: 'name' is left from an earlier run and is not one of these disks; remove it before copying the disks|src/segacopier/disk.cpp|"' is left from an earlier run and is not one of these disks; "
segacopier|n disks of format, label LABEL:|src/segacopier/disk.cpp|"%zu %s of %s%s:\n"
segacopier|out-1.img: THOR.1 THOR.2 (1049600 bytes, 408064 free)|src/segacopier/disk.cpp|"%s:%s (%llu bytes, %llu free)\n"
segacopier|segacopier: patch: the layout of 'dest' cannot be told from its name (.bin, .md, .gen or .smd): give --to bin, smd, fe, fe-n or mgd2|src/segacopier/patch_command.cpp|"' cannot be told from its name (.bin, .md, .gen or .smd): give --to "
segacopier|segacopier: patch: --base is for IPS patches; 'patch' is a BPS patch, which names the CRC32 of its base, and the base is found by it|src/segacopier/patch_command.cpp|" patch, which names the CRC32 of its base, and the base is found by it"
segacopier|segacopier: diff: the kind of patch cannot be told from the name 'patch': end it in .ips or .bps|src/segacopier/patch_command.cpp|"': end it in .ips or .bps"
segacopier|segacopier: patch: bad patch at byte n (0xx): reason|src/segacopier/patch.cpp|"bad patch at byte "
segacopier|the patch starts with none of PATCH (IPS), BPS1 or UPS1|src/segacopier/patch.cpp|"the patch starts with none of PATCH (IPS), BPS1 or UPS1"
segacopier|the patch ends before its closing EOF|src/segacopier/patch.cpp|"the patch ends before its closing EOF"
segacopier|past the 16 MiB (0x1000000) IPS reaches|src/segacopier/patch.cpp|", past the 16 MiB (0x1000000) IPS reaches"
segacopier|bytes of the patch follow|src/segacopier/patch.cpp|" of the patch follow"
segacopier|bytes follow EOF, where only a 3-byte truncation length may stand|src/segacopier/patch.cpp|" follow EOF, where only a 3-byte truncation length may stand"
segacopier|is more than the patched image's|src/segacopier/patch.cpp|", is more than the patched image's "
segacopier|is more than the 1 GiB allowed|src/segacopier/patch.cpp|", is more than the 1 GiB allowed"
segacopier|writes past the target size|src/segacopier/patch.cpp|" writes past the target size, "
segacopier|the actions make ..., but the target size is|src/segacopier/patch.cpp|", but the target size is "
segacopier|past the ... of the larger image|src/segacopier/patch.cpp|" of the larger image"
segacopier|: the patch is damaged|src/segacopier/patch.cpp|": the patch is damaged"
segacopier|segacopier: patch: the patch is for n bytes of CRC32 crc, and no base of source is: nothing written; tried bases|src/segacopier/patch_command.cpp|" is: nothing written; tried "
segacopier|segacopier: patch: the patched image has CRC32 crc, but the patch names other: nothing written|src/segacopier/patch.cpp|"the patched image has CRC32 "
segacopier|segacopier: patch: the patched image has CRC32 crc, but the patch names other: nothing written|src/segacopier/patch_command.cpp|": nothing written"
segacopier|segacopier: patch: the patched .smd bytes are a 512-byte header and n bytes of FE data, not whole 16 KiB blocks|src/segacopier/patch_command.cpp|" of FE data, not whole 16 KiB blocks"
segacopier|segacopier: patch: the patched image has no game header ("SEGA" is not at 0x100), so --fix-checksum has nowhere to write the checksum|src/segacopier/patch_command.cpp|"the patched image has no game header (\"SEGA\" is not at 0x100), so --fix-checksum "
segacopier|segacopier: patch: the images differ at offset x, past the 16 MiB an IPS patch reaches: make a BPS patch|src/segacopier/patch.cpp|", past the 16 MiB an IPS patch reaches: make a BPS patch"
segacopier|segacopier: warning: patch writes at 0x38E-0x38F, where a game behind a 512-byte header keeps its checksum, and not at 0x18E: it may be made for a headered file; if the game does not start, give --base bin-headered|src/segacopier/patch_command.cpp|" writes at 0x38E-0x38F, where a game behind a 512-byte header keeps its "
segacopier|base: bytes, n bytes, CRC32 crc, as the patch names|src/segacopier/patch_command.cpp|"base: %s, %s, CRC32 %s%s\n"
segacopier|the default for IPS (--base chooses)|src/segacopier/patch_command.cpp|", the default for IPS (--base chooses)"
segacopier|the patch's target: the patch undone|src/segacopier/patch_command.cpp|", the patch's target: the patch undone"
segacopier|patched: n bytes, CRC32 crc, SHA-1 sha1|src/segacopier/patch_command.cpp|"patched: %s, CRC32 %s, SHA-1 %s\n"
segacopier|checksum: stored stored, computed computed: right|src/segacopier/patch_command.cpp|"checksum: %s stored, %s computed: %s\n"
segacopier|they differ (--fix-checksum writes it)|src/segacopier/patch_command.cpp|"they differ (--fix-checksum writes it)"
segacopier|the computed one written into the output|src/segacopier/patch_command.cpp|"the computed one written into the output"
segacopier|wrote patch: BPS patch, n bytes, m actions, from s bytes to t bytes|src/segacopier/patch_command.cpp|"wrote %s: %s patch, %s, %zu %s, from %s to %s\n"
EOF
}
declare -A page_text
for page in "${pages[@]}"; do page_text[$page]=$(flat_page "$page"); done
stale=0
while IFS='|' read -r page shown source literal; do
  if ! grep -qF -- "$literal" "$source"; then
    fail "$source no longer prints $literal: update docs/man/$page.1 and this table"
    stale=1
  fi
  if ! grep -qF -- "$shown" <<<"${page_text[$page]}"; then
    fail "docs/man/$page.1 does not describe the message: $shown"
    stale=1
  fi
done < <(messages)
[ $stale -eq 1 ] || pass "every message in the table is printed by its source and described in its page"

# ---------------------------------------------------------------- the picture
if python3 docs/make-layout-svg.py "$scratch/layout.svg" && cmp -s "$scratch/layout.svg" docs/layout.svg; then
  pass "docs/layout.svg is what docs/make-layout-svg.py draws"
else
  fail "docs/layout.svg differs from the output of docs/make-layout-svg.py: run it and commit the result"
fi
check "docs/layout.svg is well-formed XML" \
  python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' docs/layout.svg
check "README.md shows docs/layout.svg" grep -qF '](docs/layout.svg)' README.md
check "README.md links docs/guide.md" grep -qF 'docs/guide.md' README.md

# ---------------------------------------------------------------- completion
# complete_case EXPECTED WORD...: completes the last WORD of the command line
# WORD... in $scratch/complete and compares the candidates, sorted and
# joined with "|", with EXPECTED.
mkdir -p "$scratch/complete/games"
(cd "$scratch/complete" &&
  touch thor.1 thor.2 'my game.1' x.11 .1 games/sonic.1 md16066A.018 md16066B.018 md16066A.008 \
    sorA.038 notes.txt)
complete_case() {
  local expected=$1 got
  shift
  got=$(cd "$scratch/complete" && bash --norc --noprofile -c '
    for f in "$0"/completion/*; do . "$f"; done
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    "$(complete -p "$1" | sed "s/.*-F \([^ ]*\) .*/\1/")" "$1" "${COMP_WORDS[COMP_CWORD]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd "|"' "$root" "$@")
  if [ "$got" = "$expected" ]; then
    pass "completion of '$*'"
  else
    fail "completion of '$*': expected '$expected', got '$got'"
  fi
}
complete_case 'thor' varnok th
complete_case 'games|my game|thor' varnok ''
complete_case '-n|-p' varnok -
complete_case 'thor' varnok -np th
complete_case 'games/sonic' varnok games/
complete_case 'games' varnok -p thor ''
complete_case '' varnok thor out ''
complete_case '' varnok -- -
complete_case 'games|md16066|sor' tildra ''
complete_case 'md16066' tildra -p md
complete_case '-p' tildra -
complete_case 'games' tildra md16066 ''
complete_case 'thor.1|thor.2' oskrim th
complete_case 'games' oskrim thor.1 ga
complete_case '' oskrim thor.1 out ''
complete_case 'convert|diff|disk|info|patch' segacopier ''
complete_case '.1|games|md16066|md16066A.008|md16066A.018|md16066B.018|my game|my game.1|notes.txt|sor|sorA.038|thor|thor.1|thor.2|x.11' segacopier info ''
complete_case 'thor|thor.1|thor.2' segacopier convert th
complete_case '' segacopier info -j ''
complete_case 'thor|thor.1|thor.2' segacopier info --jobs 2 th
complete_case '--jobs' segacopier info --jo
complete_case 'fe|fe-n' segacopier convert --to f
complete_case '--fix-checksum|--force|--from' segacopier convert --f
complete_case '' segacopier convert thor out ''
complete_case 'bin|bin-headered' segacopier patch --base b
complete_case 'thor|thor.1|thor.2' segacopier patch -p x.ips th
complete_case 'thor.1|thor.2' segacopier patch -p thor.
complete_case '' segacopier patch -p x.ips thor out ''
complete_case 'md16066|md16066A.008|md16066A.018|md16066B.018' segacopier diff thor md
complete_case '1.44m|1.66m|720k' segacopier disk --format ''
complete_case '720k' segacopier disk --format 7
complete_case '--force|--format' segacopier disk --f
complete_case '' segacopier disk --label ''
complete_case 'games' segacopier disk --label x ga
complete_case 'thor|thor.1|thor.2' segacopier disk --format 720k out th
complete_case 'md16066|md16066A.008|md16066A.018|md16066B.018' segacopier disk out thor md

# ---------------------------------------------------------------- packages
build=$scratch/build
if cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSEGACOPIER_BUILD_TESTS=OFF \
  >"$scratch/build.log" 2>&1 &&
  cmake --build "$build" --target package -j "$(nproc)" >>"$scratch/build.log" 2>&1; then
  pass "cpack builds the packages"
else
  fail "cpack builds the packages"
  tail -30 "$scratch/build.log" | sed 's/^/    /'
fi
# The version this build was configured with.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
deb=$(ls "$build"/segacopier_"$version"_*.deb 2>/dev/null || true)
tgz=$(ls "$build"/segacopier-"$version"-*.tar.gz 2>/dev/null || true)
[ -n "$version" ] || fail "no project version found in CMakeLists.txt"
check "the .deb of version $version is there" test -f "$deb"
check "the .tar.gz of version $version is there" test -f "$tgz"

# expected_files LICENCE-FILE: what a package must hold, relative to the
# installation prefix; the licence is LICENSE in the .tar.gz and copyright,
# Debian's name, in the .deb.
expected_files() {
  local page
  {
    for page in "${pages[@]}"; do
      echo "bin/$page"
      echo "share/man/man1/$page.1.gz"
      echo "share/bash-completion/completions/$page"
    done
    echo "share/doc/segacopier/changelog.gz"
    echo "share/doc/segacopier/$1"
  } | sort
}

# check_changelog FILE WHAT: FILE is changelog.gz as Debian wants it (gzip at
# the highest level, with no name or time of its own) and its latest entry is
# the release of this version.
check_changelog() {
  local file=$1 what=$2 header
  # Bytes 3 to 9 of a gzip header: method 8 (deflate), no flags (so no file
  # name), time 0, and 2 for the slowest, best compression.
  header=$(od -An -tx1 -j2 -N7 "$file" | tr -d ' \n')
  check "$what: changelog.gz is made with gzip -9n" test "$header" = 08000000000002
  check "$what: the changelog's latest entry is version $version" \
    test "$(gzip -dc "$file" | dpkg-parsechangelog -l - -S Version 2>/dev/null)" = "$version"
}

# check_copyright FILE: FILE is a copyright file in Debian's machine-readable
# format, of this project, whose one paragraph for every file names the
# holder and the text of LICENSE under the name Expat. Prints what is wrong.
check_copyright() {
  python3 - "$1" "$root/LICENSE" <<'PY'
import re, sys

copyright_text = open(sys.argv[1], encoding="utf-8").read()
licence = open(sys.argv[2], encoding="utf-8").read()
holder = re.search(r"^Copyright \(c\) (.+)$", licence, re.M)
if not holder:
    sys.exit("LICENSE has no 'Copyright (c)' line")
body = licence[holder.end():].strip("\n")

# Paragraphs of fields, apart where a line is empty or blank; a continuation
# line starts with a space, and a lone "." stands for an empty line.
paragraphs = []
for block in re.split(r"\n[ \t]*\n", copyright_text.strip("\n")):
    fields, name = {}, None
    for line in block.split("\n"):
        if line.startswith(" ") and name:
            fields[name].append("" if line.strip() == "." else line[1:])
        else:
            name, _, value = line.partition(":")
            fields[name] = [value.strip()]
    paragraphs.append(fields)

bad = []
header = paragraphs[0]
if header.get("Format") != ["https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"]:
    bad.append(f"Format: {header.get('Format')}")
if header.get("Upstream-Name") != ["segacopier"]:
    bad.append(f"Upstream-Name: {header.get('Upstream-Name')}")
every = [p for p in paragraphs[1:] if p.get("Files") == ["*"]]
if len(every) != 1:
    bad.append("not one paragraph with Files: *")
else:
    if every[0].get("Copyright") != [holder.group(1)]:
        bad.append(f"Copyright: {every[0].get('Copyright')}, not {holder.group(1)}")
    licence_field = every[0].get("License", [""])
    if licence_field[0] != "Expat":
        bad.append(f"License: {licence_field[0]}, not Expat")
    if "\n".join(licence_field[1:]) != body:
        bad.append("the licence text differs from LICENSE")
print("\n".join(bad), end="")
PY
}

# run_installed BIN-DIR WHAT: the installed executables print their usage
# texts, convert an image both ways and copy a byte range.
run_installed() {
  local bin=$1 what=$2 work out status
  work=$(mktemp -d "$scratch/run.XXXXXX")
  status=0
  out=$("$bin/varnok" 2>&1 >/dev/null) && status=1
  grep -qF 'Usage : VARNOK -[np] {in-file-prefix} {output-file-prefix}' <<<"$out" || status=1
  out=$("$bin/tildra" 2>/dev/null) && status=1
  grep -qF 'Usage : TILDRA [-p] {in-file prefix} {out-file prefix}' <<<"$out" || status=1
  out=$("$bin/oskrim" 2>&1 >/dev/null) && status=1
  grep -qF "Usage: $bin/oskrim <in-file> <out-file> <start> <length>" <<<"$out" || status=1
  check "$what: each tool without arguments shows its usage text and exits 1" test $status -eq 0

  # An 8 Mbit image of known bytes: tildra makes two pieces, varnok turns
  # them back into the same file, oskrim takes the payload out of a piece.
  head -c 1048576 /dev/urandom >"$work/gameA.008"
  if (cd "$work" && "$bin/tildra" game set >/dev/null && "$bin/varnok" set back >/dev/null) &&
    cmp -s "$work/gameA.008" "$work/backA.008" &&
    [ "$(wc -c <"$work/set.1")" -eq 524800 ] && [ "$(wc -c <"$work/set.2")" -eq 524800 ]; then
    pass "$what: tildra and varnok convert an 8 Mbit image there and back"
  else
    fail "$what: tildra and varnok convert an 8 Mbit image there and back"
  fi
  # As the pages' OPTIONS say: a lone "-" and a "--word" end the options and
  # are dropped.
  if (cd "$work" && "$bin/tildra" - game dash >/dev/null &&
    "$bin/varnok" --help dash helped >/dev/null) &&
    cmp -s "$work/set.1" "$work/dash.1" && cmp -s "$work/gameA.008" "$work/helpedA.008"; then
    pass "$what: 'tildra - game dash' and 'varnok --help dash helped' convert"
  else
    fail "$what: 'tildra - game dash' and 'varnok --help dash helped' convert"
  fi
  # segacopier: the MGD2 file to a plain image and back, and info of both.
  if (cd "$work" && "$bin/segacopier" convert gameA.008 plain.bin &&
    "$bin/segacopier" convert plain.bin --to mgd2 again &&
    "$bin/segacopier" info plain.bin againA.008 >/dev/null) &&
    cmp -s "$work/gameA.008" "$work/againA.008" &&
    [ "$("$bin/segacopier" --version)" = "segacopier $version" ]; then
    pass "$what: segacopier converts an MGD2 file to a plain image and back"
  else
    fail "$what: segacopier converts an MGD2 file to a plain image and back"
  fi
  # segacopier disk: the MGD2 file onto one 1.44 MB floppy image.
  if (cd "$work" && "$bin/segacopier" disk floppy gameA.008 >/dev/null) &&
    [ "$(wc -c <"$work/floppy-1.img")" -eq 1474560 ] && [ ! -e "$work/floppy-2.img" ]; then
    pass "$what: segacopier disk writes a floppy image"
  else
    fail "$what: segacopier disk writes a floppy image"
  fi
  if "$bin/oskrim" "$work/set.1" "$work/payload" 512 524288 &&
    tail -c +513 "$work/set.1" | cmp -s - "$work/payload"; then
    pass "$what: oskrim copies the payload of a piece"
  else
    fail "$what: oskrim copies the payload of a piece"
  fi
}

if [ -f "$deb" ]; then
  listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort)
  check "the .deb holds the executables, pages, completions, changelog.gz and copyright under /usr, and nothing else" \
    test "$listed" = "$(expected_files copyright)"
  dpkg-deb -x "$deb" "$scratch/deb-files"
  # linked EXE FORMS: file(1) says EXE is linked in one of the FORMS.
  linked() { file -b "$1" | grep -qE "$2"; }
  # Debian's executables are linked dynamically (the .tar.gz carries static
  # ones; scripts/check-static.sh runs those in an empty root).
  for page in "${pages[@]}"; do
    check "the .deb's $page is dynamically linked" \
      linked "$scratch/deb-files/usr/bin/$page" "dynamically linked"
  done
  quiet "the .deb's copyright file holds LICENSE in Debian's format" \
    check_copyright "$scratch/deb-files/usr/share/doc/segacopier/copyright"
  check_changelog "$scratch/deb-files/usr/share/doc/segacopier/changelog.gz" "the .deb"
  # lintian: an error fails the check, and so does any hardening tag (they
  # are informational, so shown with -I); what else it reports is shown. Its
  # note that it runs as root (as CI does) is left out.
  if out=$(lintian -I --fail-on error "$deb" 2>&1); then
    pass "lintian finds no error in the .deb"
  else
    fail "lintian finds no error in the .deb"
  fi
  grep -v '^running with root privileges' <<<"$out" | sed 's/^/    /' || true
  check "lintian finds the executables of the .deb hardened (no hardening-* tag)" \
    test -z "$(grep -E '^[EWIXPO]: [^ ]+: hardening-' <<<"$out")"
  check "the .deb is named segacopier, version $version" \
    test "$(dpkg-deb -f "$deb" Package Version | tr '\n' ' ')" = "Package: segacopier Version: $version "
  for field in Maintainer Description Section Depends; do
    check "the .deb has a $field" test -n "$(dpkg-deb -f "$deb" "$field")"
  done
  # A default maintainer address that mail cannot reach is a placeholder (the
  # domains kept for examples and tests, RFC 2606 and 6761).
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  check "the .deb's maintainer, $maintainer, is not a placeholder address" \
    test -z "$(grep -iE '@([^>]*\.)?(example(\.(com|net|org))?|invalid|test|localhost)>' <<<"$maintainer")"
  # Every dependency is installed here at a version that satisfies it.
  deps_ok=0
  while read -r dep; do
    name=${dep%% *}
    have=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || { deps_ok=1; continue; }
    if [[ $dep == *"(>= "* ]]; then
      want=${dep#*(>= }
      want=${want%)}
      dpkg --compare-versions "$have" ge "$want" || deps_ok=1
    fi
  done < <(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//')
  check "the .deb's dependencies are met on this system" test $deps_ok -eq 0

  # The description names the MGD2 files as the tools write them: A.008
  # alone for 8 Mbit, A.018 and B.018 for 16 Mbit, and from 24 Mbit a
  # series of .038 files; not the usage text's ".018" for every game.
  description=$(dpkg-deb -f "$deb" Description | tr '\n' ' ' | tr -s ' ')
  names=$(grep -oE '[A-Za-z]+[A-Z]\.0[0-9]8(, \.\.\.)?' <<<"$description" | sort -u | paste -sd ' ')
  check "the .deb's description names .008, .018 and .038 files (it names: $names)" \
    test "$(grep -oE '\.0[0-9]8' <<<"$names" | sort -u | paste -sd ' ')" = ".008 .018 .038"
  check "the .deb's description names no .008 file past A, no .018 past B, no series of either" \
    test -z "$(grep -E '[B-Z]\.008|[C-Z]\.018|\.0[01]8, \.\.\.' <<<"$names")"
  for page in "${pages[@]}"; do
    check "the .deb's $page(1) names version $version, the build's, in its footer" \
      test "$(th_version "$scratch/deb-files/usr/share/man/man1/$page.1.gz")" = "$version"
  done

  if [ "$(id -u)" -eq 0 ]; then
    droot=$scratch/dpkg-root
    mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates"
    : >"$droot/var/lib/dpkg/status"
    : >"$droot/var/lib/dpkg/available"
    # The scratch root's own package database is empty, so its check of the
    # dependencies is left out; they are checked against this system above.
    if dpkg --root="$droot" --log=/dev/null --force-depends -i "$deb" >"$scratch/dpkg.log" 2>&1 &&
      dpkg --root="$droot" -s segacopier 2>/dev/null | grep -qx 'Status: install ok installed'; then
      pass "dpkg installs the .deb into a scratch root"
    else
      fail "dpkg installs the .deb into a scratch root"
      sed 's/^/    /' "$scratch/dpkg.log"
    fi
    run_installed "$droot/usr/bin" "installed .deb"
    for page in "${pages[@]}"; do
      quiet "man shows the installed page $page(1)" \
        page_renders "$droot/usr/share/man/man1/$page.1.gz"
    done
    if dpkg --root="$droot" --log=/dev/null -P segacopier >"$scratch/dpkg.log" 2>&1 &&
      [ -z "$(find "$droot" -path "$droot/var/lib/dpkg" -prune -o -type f -print)" ] &&
      ! dpkg --root="$droot" -s segacopier >/dev/null 2>&1; then
      pass "dpkg removes the package again and leaves no file behind"
    else
      fail "dpkg removes the package again and leaves no file behind"
      sed 's/^/    /' "$scratch/dpkg.log"
    fi
  else
    # dpkg installs only as root; the files are unpacked instead.
    echo "note: not root, so the .deb is unpacked with dpkg -x instead of installed"
    dpkg -x "$deb" "$scratch/deb-x"
    run_installed "$scratch/deb-x/usr/bin" "unpacked .deb"
  fi
fi

if [ -f "$tgz" ]; then
  top=$(basename "$tgz" .tar.gz)
  listed=$(tar -tzf "$tgz" | grep -v '/$' | sed "s|^$top/||" | sort)
  check "the .tar.gz holds the executables, pages, completions, changelog.gz, LICENSE and README.md in $top/, and nothing else" \
    test "$listed" = "$( (expected_files LICENSE; echo share/doc/segacopier/README.md) | sort)"
  mkdir -p "$scratch/tgz"
  tar -xzf "$tgz" -C "$scratch/tgz"
  check "the .tar.gz's LICENSE is the project's" \
    cmp -s "$root/LICENSE" "$scratch/tgz/$top/share/doc/segacopier/LICENSE"
  check "the .tar.gz's README.md is the project's" \
    cmp -s "$root/README.md" "$scratch/tgz/$top/share/doc/segacopier/README.md"
  check_changelog "$scratch/tgz/$top/share/doc/segacopier/changelog.gz" "the .tar.gz"
  for page in "${pages[@]}"; do
    check "the .tar.gz's $page(1) names version $version, the build's, in its footer" \
      test "$(th_version "$scratch/tgz/$top/share/man/man1/$page.1.gz")" = "$version"
  done
  for page in "${pages[@]}"; do
    check "the .tar.gz's $page is statically linked" \
      linked "$scratch/tgz/$top/bin/$page" "static-pie linked|statically linked"
  done
  run_installed "$scratch/tgz/$top/bin" ".tar.gz"
  guide_bin=$scratch/tgz/$top/bin
else
  guide_bin=$build
fi

# ---------------------------------------------------------------- the guide
# Runs the commands of the "console" blocks of docs/guide.md in order, in one
# scratch directory, each on a pseudo-terminal (as a person sees the output:
# standard output and standard error interleaved) with standard input at its
# end, so that a pause goes on by itself, and compares what they print with
# the lines that follow the command in the guide.
mkdir -p "$scratch/guide"
if python3 - "$root/docs/guide.md" "$scratch/guide" "$guide_bin" <<'EOF'; then
import os, pty, re, subprocess, sys

guide, work, bindir = sys.argv[1:4]
env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"], LC_ALL="C.UTF-8",
           TERM="dumb", COLUMNS="80")
env.pop("CDPATH", None)

steps = []  # (line number, command, expected output lines)
in_block = False
for number, line in enumerate(open(guide, encoding="utf-8").read().split("\n"), start=1):
    if not in_block:
        in_block = line.strip() == "```console"
        continue
    if line.strip() == "```":
        in_block = False
    elif line.startswith("$ "):
        steps.append((number, line[2:], []))
    elif steps:
        steps[-1][2].append(line)

def run(command):
    master, slave = pty.openpty()
    proc = subprocess.Popen(["bash", "-c", command], cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)
    chunks = []
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # the terminal is closed once the command has ended
            break
        if not data:
            break
        chunks.append(data)
    os.close(master)
    proc.wait()
    return b"".join(chunks).decode("utf-8", "replace").replace("\r\n", "\n")

bad = 0
for number, command, expected in steps:
    got = run(command).split("\n")
    if got and got[-1] == "":
        got.pop()
    if got != expected:
        bad += 1
        print(f"    docs/guide.md:{number}: $ {command}")
        print("    expected:\n" + "".join(f"      |{l}\n" for l in expected), end="")
        print("    got:\n" + "".join(f"      |{l}\n" for l in got), end="")
if not steps:
    print("    docs/guide.md has no console blocks")
    bad += 1
print(f"    {len(steps)} commands of the guide run")
sys.exit(1 if bad else 0)
EOF
  pass "the walk-throughs of docs/guide.md print what the guide shows"
else
  fail "the walk-throughs of docs/guide.md print what the guide shows"
fi

# ---------------------------------------------------------------- getting it
# The README's first screen (its first 45 lines) says where to get each
# download and how to check it, and shows the two commands from a plain ROM
# to an FE set on floppy images; those commands, run as written on a ROM of
# 2 MiB with a game header, make the set and the images.
first_screen=$(head -45 README.md)
for text in '## Use it now' 'sha256sum -c' 'SHA256SUMS' "segacopier-$version-linux-x86_64.tar.gz" \
  "segacopier_${version}_amd64.deb" "segacopier-$version-windows-x86_64.zip" \
  "segacopier-$version.html" 'scripts/release.sh'; do
  check "README.md's first screen names $text" grep -qF -- "$text" <<<"$first_screen"
done
mapfile -t use_it_now < <(sed -n '/^## Use it now/,/^## /p' README.md | sed -n '/^```sh$/,/^```$/p' |
  grep '^segacopier ' | sed 's/ *#.*//')
check "README.md's first screen shows segacopier convert ... --to fe, then segacopier disk" \
  test "${#use_it_now[@]}" -eq 2 -a -n "$(grep -E '^segacopier convert .* --to fe$' <<<"${use_it_now[0]:-}")" \
  -a -n "$(grep -E '^segacopier disk ' <<<"${use_it_now[1]:-}")"
mkdir -p "$scratch/use-it-now"
python3 -c '
import sys
rom = bytearray(2 << 20)
rom[0x100:0x110] = b"SEGA MEGA DRIVE "
rom[0x1a4:0x1a8] = (len(rom) - 1).to_bytes(4, "big")
open(sys.argv[1], "wb").write(rom)' "$scratch/use-it-now/game.bin"
use_ok=1
for command in "${use_it_now[@]}"; do
  read -r -a words <<<"$command"
  (cd "$scratch/use-it-now" && PATH=$guide_bin:$PATH "${words[@]}") >"$scratch/use-it-now.log" 2>&1 ||
    { use_ok=0; sed 's/^/    /' "$scratch/use-it-now.log"; }
done
check "the two commands of the first screen make GAME.1 to GAME.4 and two floppy images" \
  test $use_ok -eq 1 -a -f "$scratch/use-it-now/GAME.4" -a \
  "$(find "$scratch/use-it-now" -name '*.img' | wc -l)" -eq 2

# A local server in an example listens on this machine alone.
unbound=$(git grep -n 'http\.server' -- README.md docs web/*.js web/*.html | grep -vF -- '--bind 127.0.0.1' || true)
check "every python3 -m http.server of the docs and the page binds to 127.0.0.1" test -z "$unbound"
[ -z "$unbound" ] || sed 's/^/    /' <<<"$unbound"
check "the guide's title names the four programs" \
  test "$(head -1 docs/guide.md)" = "# User guide: varnok, tildra, oskrim and segacopier"
if [ -f "$deb" ]; then
  summary=$(dpkg-deb -f "$deb" Description | head -1)
  check "the .deb's summary names the plain and .smd layouts of segacopier ($summary)" \
    grep -qE 'plain.*\.smd' <<<"$summary"
  check "the .deb's description tells of segacopier's floppy disk images" \
    grep -qF 'floppy disk images' <<<"$(dpkg-deb -f "$deb" Description | tr '\n' ' ' | tr -s ' ')"
fi

echo "check-docs: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
