# shellcheck shell=bash
# The manual pages, for scripts/check-docs.sh, which sources it with its
# counters, helpers and scratch folder: groff, mandoc and man find nothing
# wrong, every section is there, the converters' OPTIONS, REPORTING BUGS,
# COPYRIGHT and the footer's version say what they must, and every message
# of the tools is described in its page; and the picture of the layouts.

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
varnok|error reading the command line: text|src/platform/start.h|"error reading the command line"
tildra|error reading the command line: text|src/platform/start.h|"error reading the command line"
oskrim|error reading the command line: text|src/platform/start.h|"error reading the command line"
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
varnok|error opening the null device for a closed standard stream: text|src/platform/start.h|"error opening the null device for a closed standard stream"
tildra|error opening the null device for a closed standard stream: text|src/platform/start.h|"error opening the null device for a closed standard stream"
oskrim|error opening the null device for a closed standard stream: text|src/platform/start.h|"error opening the null device for a closed standard stream"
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
segacopier|segacopier: cannot read the command line: text|src/segacopier/cli/main.cpp|"segacopier: cannot read the command line"
segacopier|segacopier: cannot open the null device for a closed standard stream: text|src/segacopier/cli/main.cpp|"segacopier: cannot open the null device for a closed standard stream"
segacopier|segacopier: name: no such file, and no FE set (name.1) or MGD2 set (nameA.008, .018 or .038) by that prefix|src/segacopier/core/detect.cpp|") by that prefix"
segacopier|segacopier: name: is a file and also the prefix of the FE set name.1, ...: give --from bin or --from smd for the file, --from fe (or fe-n) for the set|src/segacopier/core/detect.cpp|"is a file and also the prefix of "
segacopier|segacopier: name: is the prefix of both an FE set (name.1) and an MGD2 set (nameA.008, .018 or .038): give --from fe (or fe-n) or --from mgd2|src/segacopier/core/detect.cpp|"): give --from fe (or fe-n) or --from mgd2"
segacopier|segacopier: name: whether the FE data is interlaced cannot be told: "SEGA" is not at 0x100 in either order; give --from fe (interlaced) or --from fe-n (not interlaced)|src/segacopier/io/source.cpp|"; give --from fe (interlaced) or --from fe-n (not interlaced)"
segacopier|segacopier: name: the file is empty: it holds no image|src/segacopier/core/detect.cpp|"the file is empty: it holds no image"
segacopier|segacopier: name: holds no image data|src/segacopier/io/source.cpp|": holds no image data"
segacopier|segacopier: name: is n bytes, shorter than the 512-byte header it must start with|src/segacopier/io/source.cpp|", shorter than the 512-byte header it must start with"
segacopier|segacopier: name: the image data add up to n bytes, not whole 16 KiB blocks (this file holds m bytes)|src/segacopier/io/source.cpp|": the image data add up to "
segacopier|segacopier: dest: the image is n Mbit, but MGD2 files are named with the letters A to Z: 208 Mbit at most|src/segacopier/io/writer.cpp|" Mbit, but MGD2 files are named with the letters A to Z: 208 Mbit at most"
segacopier|segacopier: name: has no game header ("SEGA" is not at 0x100), so --fix-checksum has nowhere to write the checksum|src/segacopier/cli/convert.cpp|"has no game header (\"SEGA\" is not at 0x100), so --fix-checksum has "
segacopier|segacopier: name: exists; --force overwrites it|src/segacopier/io/file_access.cpp|"exists; --force overwrites it"
segacopier|segacopier: name: is a device name on Windows|src/segacopier/io/file_access.cpp|"is a device name on Windows"
segacopier|segacopier: name: holds more than the n bytes its size says: a file that cannot be measured is no image|src/segacopier/io/file_access.cpp|" bytes its size says: a file that cannot be measured is no image"
segacopier|segacopier: name: is one of the inputs|src/segacopier/io/file_access.cpp|"is one of the inputs"
segacopier|segacopier: name: is the same file as another output|src/segacopier/io/file_access.cpp|"is the same file as another output"
segacopier|segacopier: name: is a pipe: outputs are files|src/segacopier/io/file_access.cpp|"is a pipe: outputs are files"
segacopier|segacopier: name: cannot open it: text|src/segacopier/io/file_access.cpp|"cannot open it: "
segacopier|segacopier: name: cannot read it: text|src/segacopier/io/file_access.cpp|"cannot read it"
segacopier|segacopier: name: cannot create it: text|src/segacopier/io/file_access.cpp|"cannot create it"
segacopier|segacopier: name: cannot write it: text|src/segacopier/io/file_access.cpp|"cannot write it"
segacopier|segacopier: name: cannot close it: text|src/segacopier/io/file_access.cpp|"cannot close it"
segacopier|segacopier: name: is a directory|src/segacopier/io/file_access.cpp|"is a directory"
segacopier|segacopier: name: is a device, not a file: it holds no image|src/segacopier/io/file_access.cpp|"is a device, not a file: it holds no image"
segacopier|segacopier: name: is a pipe or a socket, not a file: it holds no image|src/segacopier/io/file_access.cpp|"is a pipe or a socket, not a file: it holds no image"
segacopier|segacopier: name: is a file of the kernel's /proc file system, which reports no true size: it holds no image|src/segacopier/io/file_access.cpp|" file system, which reports no true size: it holds no image"
segacopier|segacopier: folder: cannot read the folder: text|src/segacopier/io/sets.cpp|"cannot read the folder: "
segacopier|segacopier: folder: cannot read the folder: text|src/segacopier/io/walk.cpp|"cannot read the folder: "
segacopier|segacopier: set: name is missing: the header's ROM end says n Mbit, the pieces hold m; --incomplete writes what there is|src/segacopier/core/verdict.cpp|" is missing: the header's ROM end says "
segacopier|segacopier: set: name is missing: the header's ROM end says n Mbit, the pieces hold m; --incomplete writes what there is|src/segacopier/io/source.cpp|"; --incomplete writes what there is"
segacopier|segacopier: set: name is missing: the extension .e says n Mbit, the files hold m; --incomplete writes what there is|src/segacopier/core/verdict.cpp|" is missing: the extension ."
segacopier|the game goes on on another disk: name all its images|src/segacopier/io/source.cpp|"; the game goes on on another disk: name all its images"
segacopier|which says it is the last: left from another set? remove them|src/segacopier/core/verdict.cpp|", which says it is the last"
segacopier|segacopier: name: is not the first piece of its set: name the set by its first piece, first|src/segacopier/io/source.cpp|": is not the first piece of its set: name the set by its first piece, "
segacopier|segacopier: name: is not the first file of its set: name the set by its first file, first|src/segacopier/io/source.cpp|": is not the first file of its set: name the set by its first file, "
segacopier|segacopier: name: is an IPS patch, not a game: give it with -p|src/segacopier/core/verdict.cpp|", not a game"
segacopier|segacopier: name: looks like a floppy image, but is no FAT12 floppy image: reason|src/segacopier/io/source.cpp|"looks like a floppy image, but is no FAT12 floppy image: "
segacopier|segacopier: warning: name: no room for a temporary copy beside it: replaced in place|src/segacopier/io/file_access.cpp|"no room for a temporary copy beside it"
segacopier|segacopier: warning: folder: the folder holds no files|src/segacopier/cli/info.cpp|": the folder holds no files"
segacopier|segacopier: name.3 is missing, but name.4 is there|src/segacopier/core/detect.cpp|" is missing, but "
segacopier|segacopier: other does not belong to the set first: its extension is .e, not .f; rename it or remove it|src/segacopier/core/detect.cpp|"; rename it or remove it"
segacopier|segacopier: one and other differ only in case: both are piece n of the set; remove or rename one|src/segacopier/core/detect.cpp|" differ only in case: both are "
segacopier|segacopier: one and other both start a set of the prefix prefix: name the set to read by its first file|src/segacopier/core/detect.cpp|": name the set to read by its first file"
segacopier|segacopier: name: the bytes fit n readings, and the game header checksum is right in none of them: as reading (--from layout), ...; give --from to choose one|src/segacopier/io/source.cpp|"; give --from to choose one"
segacopier|segacopier: unknown option word; to name a file that starts with '-', write ./word or put -- before it|src/segacopier/cli/main.cpp|"; to name a file that starts with '-', write ./"
segacopier|segacopier: warning: name: SEGA stands at 0x100 of the stored bytes: read as a plain image, though the size is that of an .smd file; give --from smd to read it as one|src/segacopier/core/detect.cpp|"SEGA stands at 0x100"
segacopier|segacopier: warning: name: --from layout reads it as reading, though evidence, which reads as other (--from other)|src/segacopier/io/source.cpp|" reads it as "
segacopier|segacopier: warning: the output prefix 'dir/' ends with a path separator, so the pieces will be named 'dir/.1', 'dir/.2', ...|src/segacopier/cli/convert.cpp|"' ends with a path separator, so the "
segacopier|segacopier: convert: the layout of 'dest' cannot be told from its name (.bin, .md, .gen or .smd): give --to bin, smd, fe, fe-n or mgd2|src/segacopier/cli/destination.cpp|"' cannot be told from its name (.bin, .md, .gen or .smd): give --to "
segacopier|segacopier: 'word' is no subcommand: info, convert, patch, diff or disk; run segacopier --help for more information|src/segacopier/cli/main.cpp|"' is no subcommand: "
segacopier|segacopier: warning: 'name' is left from an earlier run and is not part of this set; remove it before converting the set again|src/segacopier/io/writer.cpp|"is left from an earlier run and is not part of this set; remove it "
segacopier|segacopier: warning: 'name' is left from an earlier run; tildra would take it before 'first': remove it|src/segacopier/io/writer.cpp|"is left from an earlier run; tildra would take it before '"
segacopier|padded the image, n bytes (m Mbit), with p bytes of 0x00 to t bytes: layout keeps whole grain|src/segacopier/io/writer.cpp|"padded the image, "
segacopier|checksum old replaced by new in the game header of the output|src/segacopier/cli/convert.cpp|"checksum %s replaced by %s in the game header of the output\n"
segacopier|checksum value is right already|src/segacopier/cli/convert.cpp|"checksum %s is right already\n"
segacopier|header byte 1 is 0x00, not 0x03|src/segacopier/core/image.cpp|", not 0x03"
segacopier|header byte 2 is 0x40 (more pieces follow), but this is the last piece|src/segacopier/core/image.cpp|"header byte 2 is 0x40 (more pieces follow), but this is the last piece"
segacopier|"SEGA" is not at 0x100 in any order: no game header was found|src/segacopier/io/source.cpp|"\"SEGA\" is not at 0x100 in any order: no game header was found"
segacopier|segacopier: name: not a DOS 8.3 name: why; rename the file|src/segacopier/cli/disk.cpp|"; rename the file"
segacopier|segacopier: name: not a DOS 8.3 name: why; rename the file|src/segacopier/core/fat12.cpp|"not a DOS 8.3 name: "
segacopier|'c' is not allowed in one|src/segacopier/core/fat12.cpp|" is not allowed in one"
segacopier|n characters before the dot, at most 8|src/segacopier/core/fat12.cpp|" characters before the dot, at most 8"
segacopier|n characters after the dot, at most 3|src/segacopier/core/fat12.cpp|" characters after the dot, at most 3"
segacopier|more than one dot|src/segacopier/core/fat12.cpp|: more than one dot"
segacopier|nothing before the dot|src/segacopier/core/fat12.cpp|: nothing before the dot"
segacopier|nothing after the dot|src/segacopier/core/fat12.cpp|: nothing after the dot"
segacopier|segacopier: name: not usable on a DOS disk: NAME is a device name; rename the file|src/segacopier/core/fat12.cpp|" is a device name"
segacopier|segacopier: name: n bytes do not fit on a 720k disk (it holds 730112); --format 1.44m holds it|src/segacopier/core/fat12.cpp|" bytes do not fit on a "
segacopier|segacopier: name: n bytes do not fit on a 720k disk (it holds 730112); --format 1.44m holds it|src/segacopier/core/fat12.cpp|" holds it"
segacopier|segacopier: name: n bytes do not fit on a 1.44m disk (it holds 1457664); it fits no floppy format|src/segacopier/core/fat12.cpp|"; it fits no floppy format"
segacopier|: write the game as an FE set or MGD2 files first (segacopier convert --to fe or --to mgd2), whose files fit|src/segacopier/cli/disk.cpp|": write the game as an FE set or MGD2 files first (segacopier convert --to fe "
segacopier|segacopier: name: a second file named NAME on disk n|src/segacopier/core/fat12.cpp|"a second file named "
segacopier|segacopier: image: is no FAT12 floppy image: why|src/segacopier/io/floppy.cpp|"is no FAT12 floppy image: "
segacopier|has no boot sector signature (0x55 0xAA at byte 510)|src/segacopier/core/fat12_read.cpp|"has no boot sector signature (0x55 0xAA at byte 510)"
segacopier|segacopier: image: path: its chain loops: after cluster n it comes back to cluster m; nothing is read from it|src/segacopier/core/fat12_read.cpp|"its chain loops: after cluster "
segacopier|segacopier: image: path: its chain leaves the disk: cluster n leads to m, outside the data area (clusters 2 to last); nothing is read from it|src/segacopier/core/fat12_read.cpp|"its chain leaves the disk: cluster "
segacopier|segacopier: image: path: cluster n of its chain is also in the chain of other; nothing is read from it|src/segacopier/core/fat12_read.cpp|" of its chain is also in the chain of "
segacopier|segacopier: image: path: its entry says n bytes, c clusters, but its chain from cluster first holds m; nothing is read from it|src/segacopier/core/fat12_read.cpp|", but its chain from cluster "
segacopier|segacopier: image: FAT 2 differs from FAT 1 at n cluster, the first cluster c, in the chain of path: which copy is right cannot be told; nothing is read from it|src/segacopier/core/fat12_read.cpp|": which copy is right cannot be told"
segacopier|; nothing is read from it|src/segacopier/io/floppy.cpp|"; nothing is read from it"
segacopier|segacopier: images: holds n games, name, ...: choose one with --game NAME|src/segacopier/io/floppy.cpp|": choose one with --game NAME"
segacopier|segacopier: images: holds no game named name; its games: name, ...|src/segacopier/io/floppy.cpp|"holds no game named "
segacopier|segacopier: images: holds no game: no FE pieces, MGD2 files, .smd files or plain images (.bin, .md, .gen)|src/segacopier/io/floppy.cpp|"holds no game: no FE pieces, MGD2 files, .smd files or plain images (.bin, .md, .gen)"
segacopier|segacopier: images: path is on more than one disk: image and image|src/segacopier/io/floppy.cpp|" is on more than one disk: "
segacopier|segacopier: convert: several sources are read together only when they are floppy images, and 'name' is not one|src/segacopier/cli/convert.cpp|"several sources are read together only when they are floppy images, and '"
segacopier|segacopier: convert: --game chooses a game on floppy images|src/segacopier/cli/convert.cpp|"--game chooses a game on floppy images"
segacopier|segacopier: name: is named twice|src/segacopier/cli/disk.cpp|"is named twice"
segacopier|segacopier: name: is named twice: it is one of the set source|src/segacopier/cli/disk.cpp|"is named twice: it is one of the set "
segacopier|segacopier: name: is the same file as other|src/segacopier/cli/disk.cpp|"is the same file as "
segacopier|segacopier: name: is a file and also the prefix of the FE set name.1: name the set by its first file, or the file by another name|src/segacopier/cli/disk.cpp|": name the set by its first file, or the file by another name"
segacopier|segacopier: name: is the prefix of both an FE set (name.1) and an MGD2 set: name the set by its first file|src/segacopier/cli/disk.cpp|") and an MGD2 set: name the set by its first file"
segacopier|segacopier: name: cannot tell the local time of its modification time: text|src/segacopier/cli/disk.cpp|"cannot tell the local time of its modification time"
segacopier|segacopier: disk: --label 'label': not a volume label: why|src/segacopier/cli/disk.cpp|"disk: --label '"
segacopier|segacopier: disk: --label 'label': not a volume label: why|src/segacopier/core/fat12.cpp|"not a volume label: "
segacopier|n characters, at most 11|src/segacopier/core/fat12.cpp|" characters, at most 11"
segacopier|it is empty|src/segacopier/core/fat12.cpp|: it is empty"
segacopier|it starts with a blank|src/segacopier/core/fat12.cpp|: it starts with a blank"
segacopier|segacopier: warning: 'name' is left from an earlier run and is not one of these disks; remove it before copying the disks|src/segacopier/cli/disk.cpp|"' is left from an earlier run and is not one of these disks; "
segacopier|n disks of format, label LABEL:|src/segacopier/cli/disk.cpp|"%zu %s of %s%s:\n"
segacopier|out-1.img: THOR.1 THOR.2 (1049600 bytes, 408064 free)|src/segacopier/cli/disk.cpp|"%s:%s (%llu bytes, %llu free)\n"
segacopier|segacopier: patch: the layout of 'dest' cannot be told from its name (.bin, .md, .gen or .smd): give --to bin, smd, fe, fe-n or mgd2|src/segacopier/cli/destination.cpp|"' cannot be told from its name (.bin, .md, .gen or .smd): give --to "
segacopier|segacopier: patch: --base is for IPS patches; 'patch' is a BPS patch, which names the CRC32 of its base, and the base is found by it|src/segacopier/cli/patch_command.cpp|" patch, which names the CRC32 of its base, and the base is found by it"
segacopier|segacopier: diff: the kind of patch cannot be told from the name 'patch': end it in .ips or .bps|src/segacopier/cli/diff_command.cpp|"': end it in .ips or .bps"
segacopier|segacopier: patch: bad patch at byte n (0xx): reason|src/segacopier/core/patch.cpp|"bad patch at byte "
segacopier|the patch starts with none of PATCH (IPS), BPS1 or UPS1|src/segacopier/core/patch.cpp|"the patch starts with none of PATCH (IPS), BPS1 or UPS1"
segacopier|the patch ends before its closing EOF|src/segacopier/core/patch.cpp|"the patch ends before its closing EOF"
segacopier|past the 16 MiB (0x1000000) IPS reaches|src/segacopier/core/patch.cpp|", past the 16 MiB (0x1000000) IPS reaches"
segacopier|bytes of the patch follow|src/segacopier/core/patch.cpp|" of the patch follow"
segacopier|bytes follow EOF, where only a 3-byte truncation length may stand|src/segacopier/core/patch.cpp|" follow EOF, where only a 3-byte truncation length may stand"
segacopier|is more than the patched image's|src/segacopier/core/patch.cpp|", is more than the patched image's "
segacopier|is more than 27262976 bytes (208 Mbit, an MGD2 set of 26 files of 8 Mbit), the largest game written here|src/segacopier/core/patch.cpp|" files of 8 Mbit), the largest game written here"
segacopier|segacopier: patch: the patch leaves no bytes of the game: nothing written|src/segacopier/cli/patch_command.cpp|"the patch leaves no bytes of the game: nothing written"
segacopier|writes past the target size|src/segacopier/core/patch.cpp|" writes past the target size, "
segacopier|the actions make ..., but the target size is|src/segacopier/core/patch.cpp|", but the target size is "
segacopier|past the ... of the larger image|src/segacopier/core/patch.cpp|" of the larger image"
segacopier|: the patch is damaged|src/segacopier/core/patch.cpp|": the patch is damaged"
segacopier|segacopier: patch: the patch is for n bytes of CRC32 crc, and no base of source is: nothing written; tried bases|src/segacopier/cli/patch_command.cpp|" is: nothing written; tried "
segacopier|segacopier: patch: the patched image has CRC32 crc, but the patch names other: nothing written|src/segacopier/core/patch.cpp|"the patched image has CRC32 "
segacopier|segacopier: patch: the patched image has CRC32 crc, but the patch names other: nothing written|src/segacopier/cli/patch_command.cpp|": nothing written"
segacopier|segacopier: patch: the patched .smd bytes are a 512-byte header and n bytes of FE data, not whole 16 KiB blocks|src/segacopier/cli/patch_command.cpp|" of FE data, not whole 16 KiB blocks"
segacopier|segacopier: patch: the patched image has no game header ("SEGA" is not at 0x100), so --fix-checksum has nowhere to write the checksum|src/segacopier/cli/patch_command.cpp|"the patched image has no game header (\"SEGA\" is not at 0x100), so --fix-checksum "
segacopier|segacopier: patch: the images differ at offset x, past the 16 MiB an IPS patch reaches: make a BPS patch|src/segacopier/core/patch.cpp|", past the 16 MiB an IPS patch reaches: make a BPS patch"
segacopier|segacopier: warning: patch writes at 0x38E-0x38F, where a game behind a 512-byte header keeps its checksum, and not at 0x18E: it may be made for a headered file; if the game does not start, give --base bin-headered|src/segacopier/cli/patch_command.cpp|" writes at 0x38E-0x38F, where a game behind a 512-byte header keeps its "
segacopier|base: bytes, n bytes, CRC32 crc, as the patch names|src/segacopier/cli/patch_command.cpp|"base: %s, %s, CRC32 %s%s\n"
segacopier|the default for IPS (--base chooses)|src/segacopier/cli/patch_command.cpp|", the default for IPS (--base chooses)"
segacopier|the patch's target: the patch undone|src/segacopier/cli/patch_command.cpp|", the patch's target: the patch undone"
segacopier|patched: n bytes, CRC32 crc, SHA-1 sha1|src/segacopier/cli/patch_command.cpp|"patched: %s, CRC32 %s, SHA-1 %s\n"
segacopier|checksum: stored stored, computed computed: right|src/segacopier/cli/patch_command.cpp|"checksum: %s stored, %s computed: %s\n"
segacopier|they differ (--fix-checksum writes it)|src/segacopier/cli/patch_command.cpp|"they differ (--fix-checksum writes it)"
segacopier|the computed one written into the output|src/segacopier/cli/patch_command.cpp|"the computed one written into the output"
segacopier|fixed: CRC32 crc, SHA-1 sha1, as written, with the computed checksum|src/segacopier/cli/patch_command.cpp|"fixed: CRC32 %s, SHA-1 %s, as written, with the computed checksum\n"
segacopier|the patch is made for the padded size bytes, not for the game's game; to make it for the game, write the trimmed image first (segacopier convert --trim original trimmed.bin) and diff from that|src/segacopier/cli/diff_command.cpp|"): the patch is made for the padded "
segacopier|wrote patch: BPS patch, n bytes, m actions, from s bytes to t bytes|src/segacopier/cli/diff_command.cpp|"wrote %s: %s patch, %s, %zu %s, from %s to %s\n"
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
