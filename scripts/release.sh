#!/usr/bin/env bash
# Every download, made into one folder with their SHA-256 sums:
#   segacopier-VERSION-linux-{x86_64,armhf,aarch64,i686}.tar.gz  the static tools
#   segacopier_VERSION_{amd64,armhf,arm64,i386}.deb              the Debian packages
#   segacopier-VERSION-windows-x86_64.zip                         the Windows executables
#   segacopier-VERSION.html                                       the page as one file
#   SHA256SUMS                                                    for sha256sum -c
#
# Reproducible: the same commit gives the same bytes, wherever and whenever it
# is built. Every time stamp is the commit's (SOURCE_DATE_EPOCH), the build
# folders are mapped away in the compiled code (-ffile-prefix-map) and the
# Windows linker writes no time, and each archive that cpack makes is packed
# again in sorted order, with owner root and fixed modes, gzip and zip
# without their own times. Each build is made afresh in BUILD/KIND.
#
# Usage: scripts/release.sh [-b BUILD] [-k KIND[,KIND]...] [OUTDIR]
#   KIND: amd64, armhf, arm64, i386 (the .tar.gz and the .deb of that
#   architecture), windows (the .zip), page (the single-file page); all by
#   default. BUILD defaults to build/release, OUTDIR to build/downloads.
# Needs what scripts/ci-cross.sh, ci-windows.sh and ci-web.sh install
# (cross compilers, mingw-w64, mandoc, emscripten, the page's npm packages),
# and dpkg-deb, GNU tar, gzip and python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

build=$root/build/release
kinds=amd64,armhf,arm64,i386,windows,page
while getopts b:k: option; do
  case $option in
    b) build=$OPTARG ;;
    k) kinds=$OPTARG ;;
    *) echo "usage: scripts/release.sh [-b BUILD] [-k KIND[,KIND]...] [OUTDIR]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
out=${1:-$root/build/downloads}
[ $# -le 1 ] || { echo "usage: scripts/release.sh [-b BUILD] [-k KIND[,KIND]...] [OUTDIR]" >&2; exit 2; }
IFS=, read -r -a kinds <<<"$kinds"
for kind in "${kinds[@]}"; do
  case $kind in
    amd64 | armhf | arm64 | i386 | windows | page) ;;
    *) echo "release: unknown kind $kind (amd64, armhf, arm64, i386, windows, page)" >&2; exit 2 ;;
  esac
done
mkdir -p "$build" "$out"
build=$(cd "$build" && pwd)
out=$(cd "$out" && pwd)

version=$(sed -n 's/^project(segacopier VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The time of the commit; a tree with changes not committed still takes it,
# so that a trial build gives the bytes the commit would.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C
umask 022

# The build paths as the compiled code may name them (a file name in a
# message, debugging information): the source tree as ".", the build
# folder as "build".
prefix_map() { echo "-ffile-prefix-map=$1=build -ffile-prefix-map=$root=."; }

# configure KIND FOLDER ARGUMENT...: a fresh Release build of the tools
# alone in FOLDER, the build paths mapped away. The flags go in through the
# environment, which CMake puts before those of a toolchain file instead of
# replacing them.
configure() {
  local kind=$1 dir=$2
  shift 2
  rm -rf "$dir"
  echo "== $kind: building in $dir"
  CXXFLAGS="$(prefix_map "$dir")" LDFLAGS="${release_ldflags:-}" \
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSEGACOPIER_BUILD_TESTS=OFF \
    "$@" >"$dir.log" 2>&1 || { tail -30 "$dir.log" >&2; exit 1; }
  cmake --build "$dir" >>"$dir.log" 2>&1 || { tail -30 "$dir.log" >&2; exit 1; }
}

# normalise DIR: every file and folder under DIR dated SOURCE_DATE_EPOCH,
# folders and executables 0755, other files 0644.
normalise() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -perm /111 -exec chmod 0755 {} +
  find "$1" -type f ! -perm /111 -exec chmod 0644 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# tgz DIR TOP FILE: the folder TOP of DIR as FILE, a .tar.gz in name order,
# owned by root, with no times but SOURCE_DATE_EPOCH.
tgz() {
  normalise "$1/$2"
  tar -C "$1" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --format=gnu -cf - "$2" | gzip -9n >"$3"
}

# The .tar.gz and the .deb of a Linux architecture.
linux() {
  local arch=$1 dir=$build/$1 toolchain=()
  case $arch in
    armhf) toolchain=(--toolchain "$root/cmake/arm-linux-gnueabihf.cmake") ;;
    arm64) toolchain=(--toolchain "$root/cmake/aarch64-linux-gnu.cmake") ;;
    i386) toolchain=(--toolchain "$root/cmake/i686-linux-gnu.cmake") ;;
  esac
  configure "$arch" "$dir" "${toolchain[@]}"
  (cd "$dir" && cpack -G "TGZ;DEB" >>"$dir.log" 2>&1) || { tail -30 "$dir.log" >&2; exit 1; }
  local tar deb top unpacked=$dir/unpacked
  tar=$(ls "$dir"/segacopier-"$version"-linux-*.tar.gz)
  deb=$(ls "$dir"/segacopier_"$version"_*.deb)
  top=$(basename "$tar" .tar.gz)
  rm -rf "$unpacked" && mkdir -p "$unpacked/tgz" "$unpacked/deb"
  tar -xzf "$tar" -C "$unpacked/tgz"
  tgz "$unpacked/tgz" "$top" "$out/$top.tar.gz"
  # The .deb, its control files and contents as cpack made them, built
  # again by dpkg-deb: sorted, owned by root, dated SOURCE_DATE_EPOCH.
  dpkg-deb -R "$deb" "$unpacked/deb/root"
  normalise "$unpacked/deb/root"
  dpkg-deb --root-owner-group -Zxz --build "$unpacked/deb/root" "$out/$(basename "$deb")" >/dev/null
  echo "   $top.tar.gz, $(basename "$deb")"
}

# The .zip of the Windows executables, packed again by python3's zipfile:
# entries in name order, each dated SOURCE_DATE_EPOCH (UTC), with fixed
# attributes.
windows() {
  local dir=$build/windows
  # The PE header holds the time of the link unless told otherwise.
  release_ldflags=-Wl,--no-insert-timestamp configure windows "$dir" \
    --toolchain "$root/cmake/mingw-w64-x86_64.cmake"
  (cd "$dir" && cpack -G ZIP >>"$dir.log" 2>&1) || { tail -30 "$dir.log" >&2; exit 1; }
  local zip top=segacopier-$version-windows-x86_64
  zip=$dir/$top.zip
  rm -rf "$dir/unpacked" && mkdir -p "$dir/unpacked"
  (cd "$dir/unpacked" && cmake -E tar xf "$zip")
  normalise "$dir/unpacked/$top"
  python3 - "$dir/unpacked" "$top" "$out/$top.zip" <<'EOF'
import os, sys, time, zipfile

base, top, target = sys.argv[1:4]
stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
stamp = max(stamp, (1980, 1, 1, 0, 0, 0))
names = []
for folder, dirs, files in os.walk(os.path.join(base, top)):
    dirs.sort()
    rel = os.path.relpath(folder, base)
    names.append(rel + "/")
    names += [os.path.join(rel, f) for f in sorted(files)]
with zipfile.ZipFile(target, "w") as z:
    for name in sorted(names):
        info = zipfile.ZipInfo(name, stamp)
        info.create_system = 3  # Unix, so that the modes below are kept
        if name.endswith("/"):
            info.external_attr = (0o40755 << 16) | 0x10
            z.writestr(info, b"")
            continue
        info.external_attr = 0o100644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(base, name), "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
EOF
  echo "   $top.zip"
}

# The page as one file, from the WebAssembly build of segacopier.
page() {
  local dir=$build/page
  [ -f "$root/web/node_modules/fflate/umd/index.js" ] ||
    npm ci --prefix "$root/web" --no-audit --no-fund >/dev/null
  NODE_PATH=/usr/share/nodejs configure page "$dir" --toolchain "$root/cmake/emscripten.cmake"
  cp "$dir/segacopier-$version.html" "$out/"
  chmod 0644 "$out/segacopier-$version.html"
  touch -d "@$SOURCE_DATE_EPOCH" "$out/segacopier-$version.html"
  echo "   segacopier-$version.html"
}

for kind in "${kinds[@]}"; do
  case $kind in
    windows) windows ;;
    page) page ;;
    *) linux "$kind" ;;
  esac
done

# SHA256SUMS over every download of the folder, in name order.
(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | sort |
  xargs -d '\n' sha256sum >SHA256SUMS)
echo "release: $out"
sed 's/^/   /' "$out/SHA256SUMS"
