#!/usr/bin/env bash
# Linux on other processors: cross-builds the tools for armhf and arm64 (the
# 32-bit and 64-bit Raspberry Pi systems) and i386 (a 32-bit PC) with
# Debian's cross compilers, runs the unit tests under qemu-user, runs the
# end-to-end tests against the cross-built tools (a native test program
# that starts each tool through qemu-user), and makes and checks a .deb of
# each, whose tools are linked dynamically (scripts/check-static.sh checks
# the .tar.gz of each, whose tools are linked statically). Installs what is
# missing. Usage: scripts/ci-cross.sh [ARCH]...
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh

arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(armhf arm64 i386)

triplet() {
  case "$1" in
    armhf) echo arm-linux-gnueabihf ;;
    arm64) echo aarch64-linux-gnu ;;
    i386) echo i686-linux-gnu ;;
    *) echo "ci-cross: unknown architecture $1" >&2; exit 2 ;;
  esac
}

for arch in "${arches[@]}"; do
  t=$(triplet "$arch")
  need "$t-g++" "g++-$t"
  [ -d "/usr/$t/lib" ] || missing+=("libc6-$arch-cross")
  # The static C library, for the static tools of the .tar.gz.
  [ -f "/usr/$t/lib/libc.a" ] || missing+=("libc6-dev-$arch-cross")
done
need qemu-arm qemu-user
need qemu-aarch64 qemu-user
need qemu-i386 qemu-user
need ninja ninja-build
need dpkg-deb dpkg
need file file
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
install_missing

for arch in "${arches[@]}"; do
  echo "== $arch"
  # Configure, build, unit tests under qemu-user; then the end-to-end tests
  # of the native harness against build/$arch.
  cmake --workflow --preset "$arch"
  cmake --workflow --preset "$arch-e2e"

  # The .deb of the cross build: its architecture field and its contents.
  (cd "build/$arch" && cpack -G DEB >/dev/null)
  deb="build/$arch/segacopier_$(sed -n 's/^project(segacopier VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)_$arch.deb"
  [ -f "$deb" ] || { echo "ci-cross: no $deb" >&2; exit 1; }
  field=$(dpkg-deb -f "$deb" Architecture)
  [ "$field" = "$arch" ] || die "$deb says Architecture: $field"
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in ./usr/bin/varnok ./usr/bin/tildra ./usr/bin/oskrim ./usr/bin/segacopier \
    ./usr/share/man/man1/varnok.1.gz ./usr/share/man/man1/tildra.1.gz \
    ./usr/share/man/man1/oskrim.1.gz ./usr/share/man/man1/segacopier.1.gz \
    ./usr/share/doc/segacopier/copyright \
    ./usr/share/doc/segacopier/changelog.gz; do
    grep -qxF "$f" <<<"$contents" || die "$deb lacks $f"
  done
  # The executables inside are for the target, not for this machine.
  tmp=""
  make_scratch tmp "deb-$arch"
  dpkg-deb -x "$deb" "$tmp"
  case "$arch" in
    armhf) want="ARM, EABI5" ;;
    arm64) want="ARM aarch64" ;;
    i386) want="Intel 80386" ;;
  esac
  for tool in varnok tildra oskrim segacopier; do
    file -b "$tmp/usr/bin/$tool" | grep -qF "$want" ||
      die "$tool in $deb is not for $arch: $(file -b "$tmp/usr/bin/$tool")"
    file -b "$tmp/usr/bin/$tool" | grep -qF "dynamically linked" ||
      die "$tool in $deb is not dynamically linked: $(file -b "$tmp/usr/bin/$tool")"
  done
  rm -rf "$tmp"
  echo "ok: $deb (Architecture: $field)"
done
