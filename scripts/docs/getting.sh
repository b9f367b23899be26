# shellcheck shell=bash
# What a new user meets first, for scripts/check-docs.sh, which sources it
# with its counters and scratch folder, after the packages and the guide
# ($version, $deb and $guide_bin are theirs).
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

