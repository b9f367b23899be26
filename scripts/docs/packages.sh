# shellcheck shell=bash
# The packages, for scripts/check-docs.sh, which sources it with its
# counters, helpers and scratch folder: cpack builds the .tar.gz and the
# .deb, what each holds, lintian on the .deb, its installation into a
# scratch root, and the tools of each run. Leaves in $guide_bin the
# folder of the tools that the guide's walk-throughs run.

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
