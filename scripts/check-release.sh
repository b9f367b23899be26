#!/usr/bin/env bash
# Checks that the downloads are reproducible and hold what they should:
# scripts/release.sh makes one of each kind (the amd64 .tar.gz and .deb,
# the Windows .zip, the single-file page) twice, in two fresh folders and at
# two different times, and every file of the two must be the same bytes, so
# the two SHA256SUMS the same. Of the first set it checks:
#   - SHA256SUMS lists every download and sha256sum -c accepts it;
#   - the .tar.gz holds, in one top folder named as the file, the four
#     programs, their manual pages and completions, README.md, LICENSE and
#     the changelog, and nothing else; every entry owned by 0/0 and dated
#     the commit's time; its gzip header carries no time or name;
#   - the .deb says its version and architecture, and its entries are owned
#     by root and dated the commit's time;
#   - the Markdown of the .zip has CRLF line ends, and every entry is dated
#     the commit's time;
#   - no download names the folder it was built in;
#   - the page is one file of at most 1 MiB.
# Needs what scripts/release.sh needs. Usage: scripts/check-release.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"
# shellcheck source=scripts/checks.sh
. "$root/scripts/checks.sh"

scratch=""
make_scratch scratch check-release
version=$(sed -n 's/^project(segacopier VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# Both builds take the time of the commit as it is now, should another
# commit come meanwhile.
epoch=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH=$epoch
kinds=amd64,windows,page

for n in 1 2; do
  [ "$n" = 1 ] || sleep 2 # another second on the clock for every time stamp
  if bash scripts/release.sh -b "$scratch/build$n" -k "$kinds" "$scratch/out$n" >"$scratch/release$n.log" 2>&1; then
    pass "release.sh made the downloads in $scratch/out$n"
  else
    fail "release.sh made the downloads in $scratch/out$n"
    tail -30 "$scratch/release$n.log" | sed 's/^/    /'
    echo "check-release: $passed passed, $failed failed"
    exit 1
  fi
done

out=$scratch/out1
tgz=segacopier-$version-linux-x86_64.tar.gz
deb=segacopier_${version}_amd64.deb
zip=segacopier-$version-windows-x86_64.zip
html=segacopier-$version.html
expected_names=$(printf '%s\n' SHA256SUMS "$deb" "$tgz" "$zip" "$html" | sort)
check "the folder holds the four downloads and SHA256SUMS, each named with version $version" \
  test "$(ls "$out" | sort)" = "$expected_names"
for path in "$out"/*; do
  file=$(basename "$path")
  check "$file is the same bytes in both builds" cmp "$path" "$scratch/out2/$file"
done
check "SHA256SUMS lists every download, and sha256sum -c accepts it" \
  sh -c "cd '$out' && test \$(wc -l <SHA256SUMS) -eq 4 && sha256sum --quiet -c SHA256SUMS"

# The .tar.gz: its names, owners and times (GNU tar's verbose listing, in
# UTC), and the gzip header (bytes 4 to 7 the time, byte 3 the flags).
top=${tgz%.tar.gz}
expected=$(
  for tool in oskrim segacopier tildra varnok; do
    echo "bin/$tool"
    echo "share/bash-completion/completions/$tool"
    echo "share/man/man1/$tool.1.gz"
  done
  printf '%s\n' share/doc/segacopier/LICENSE share/doc/segacopier/README.md \
    share/doc/segacopier/changelog.gz
)
listed=$(tar -tzf "$out/$tgz" | grep -v '/$' | sed "s|^$top/||" | sort)
check "$tgz holds the programs, pages, completions, README.md, LICENSE, changelog in $top/ only" \
  test "$listed" = "$(sort <<<"$expected")" -a -z "$(tar -tzf "$out/$tgz" | grep -v "^$top/")"
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')
check "every entry of $tgz is owned by 0/0 and dated $stamp UTC" \
  test -z "$(TZ=UTC tar --numeric-owner -tvzf "$out/$tgz" | awk -v s="$stamp" '$2 != "0/0" || $4 " " $5 != s')"
check "$tgz's gzip header has no time and no name" \
  test "$(od -An -tx1 -j3 -N5 "$out/$tgz" | tr -d ' \n')" = 0000000000
mkdir -p "$scratch/tgz"
tar -xzf "$out/$tgz" -C "$scratch/tgz"
check "$tgz's README.md is the project's" cmp "$root/README.md" "$scratch/tgz/$top/share/doc/segacopier/README.md"

# The .deb.
check "$deb is version $version for amd64" \
  test "$(dpkg-deb -f "$out/$deb" Version Architecture | tr '\n' ' ')" = "Version: $version Architecture: amd64 "
check "every entry of $deb is owned by root and dated $stamp UTC" \
  test -z "$(TZ=UTC dpkg-deb -c "$out/$deb" | awk -v s="$stamp" '$2 != "root/root" || $4 " " $5 != s')"

# The .zip, read by python3's zipfile.
check "$zip: README.md and docs/guide.md have CRLF line ends, every entry dated the commit" \
  python3 - "$out/$zip" "$epoch" <<'EOF'
import sys, time, zipfile
z = zipfile.ZipFile(sys.argv[1])
stamp = time.gmtime(int(sys.argv[2]))[:5]
bad = [i.filename for i in z.infolist() if i.date_time[:5] != stamp]
for name in z.namelist():
    if name.endswith(".md"):
        text = z.read(name)
        if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
            bad.append(name + " (line ends)")
if len([n for n in z.namelist() if n.endswith(".md")]) != 2:
    bad.append("not two Markdown files")
if bad:
    sys.exit("wrong: " + ", ".join(bad))
EOF

# No download names the folders it was made in.
for file in "$deb" "$tgz" "$zip" "$html"; do
  case $file in
    *.tar.gz) content() { gzip -dc "$out/$tgz"; } ;;
    *.deb) content() { dpkg-deb --fsys-tarfile "$out/$deb"; } ;;
    *.zip) content() { python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); [sys.stdout.buffer.write(z.read(n)) for n in z.namelist()]' "$out/$zip"; } ;;
    *) content() { cat "$out/$html"; } ;;
  esac
  check "$file names neither the build folder nor the source folder" \
    test -z "$(content | grep -aoF -e "$scratch" -e "$root/" | head -1)"
done

check "$html is at most 1 MiB ($(stat -c %s "$out/$html") bytes)" test "$(stat -c %s "$out/$html")" -le 1048576

echo "check-release: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
