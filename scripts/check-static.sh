#!/usr/bin/env bash
# Checks that the .tar.gz of each Linux architecture carries executables
# that run with nothing around them, and that the .deb keeps its
# dynamically linked ones:
#   - builds the packages of the architecture (amd64: the tools preset in
#     build/tools; armhf, arm64, i386: the cross preset of that name in
#     build/ARCH) and unpacks both;
#   - every executable of the .tar.gz is for that processor, has no program
#     interpreter and needs no shared library (file, readelf -l -d), is a
#     static PIE where the cross compiler's C library has the start-up code
#     for one (rcrt1.o), and keeps its read-only relocations (GNU_RELRO);
#     the .tar.gz holds the same programs as the .deb, whose executables
#     are dynamically linked against libc.so.6;
#   - the executables of the .tar.gz run in an empty root, a folder that
#     holds only them and the test files: amd64 entered with chroot (as
#     root; otherwise in a user namespace, unshare -r), the others under
#     qemu-user with -L pointing at an empty folder, so that no system
#     library and no loader can be found. There varnok converts an FE piece
#     set made by python3 (interlaced and -n), tildra converts the result
#     back, oskrim copies two ranges, segacopier (where it is built)
#     converts the set to MGD2 and back, and each output is compared with
#     cmp against the bytes python3 computed from the layouts; a missing
#     input gives its message and exit status 1; any other program of the
#     .tar.gz answers --help. Every file name the programs hand to the
#     system (traced with strace, or qemu's -strace) is one of the test
#     files: no name service, locale, character set module or library is
#     looked for. As a control, the dynamically linked varnok of the .deb
#     is started there too, and must fail for want of its loader (where
#     this system has no loader of that architecture, which qemu-user
#     would find past the empty folder);
#   - on amd64, no object file of the tools calls a name service, locale,
#     character set or dlopen function, and the end-to-end tests pass
#     against the static tools (preset static-e2e).
#
# Needs, installed here when missing (Debian packages): python3, file,
# binutils (readelf), strace, libgtest-dev, qemu-user, the cross compilers
# of ci-cross.sh and the static C library of each (libc6-dev-ARCH-cross),
# googletest, cmake, ninja.
#
# Usage: scripts/check-static.sh [ARCH]...   (amd64 armhf arm64 i386; default all)
# Exit status 0 when every check passes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"

arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(amd64 armhf arm64 i386)

# Per architecture: the compiler prefix, qemu-user's program (none for the
# native one), what file(1) says of the processor, and the preset.
triplet() {
  case "$1" in
    amd64) echo x86_64-linux-gnu ;;
    armhf) echo arm-linux-gnueabihf ;;
    arm64) echo aarch64-linux-gnu ;;
    i386) echo i686-linux-gnu ;;
    *) echo "check-static: unknown architecture $1 (amd64, armhf, arm64, i386)" >&2; exit 2 ;;
  esac
}
emulator() {
  case "$1" in armhf) echo qemu-arm ;; arm64) echo qemu-aarch64 ;; i386) echo qemu-i386 ;; esac
}
machine() {
  case "$1" in
    amd64) echo "x86-64" ;;
    armhf) echo "ARM, EABI5" ;;
    arm64) echo "ARM aarch64" ;;
    i386) echo "Intel 80386" ;;
  esac
}
preset() { if [ "$1" = amd64 ]; then echo tools; else echo "$1"; fi; }

need python3 python3
need file file
need readelf binutils
need strace strace
need cmake cmake
need ninja ninja-build
need g++ g++
need dpkg-deb dpkg
[ -f "$(g++ -print-file-name=libc.a)" ] || missing+=(libc6-dev)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
for arch in "${arches[@]}"; do
  t=$(triplet "$arch")
  [ "$arch" != amd64 ] || continue
  need "$t-g++" "g++-$t"
  [ -f "/usr/$t/lib/libc.a" ] || missing+=("libc6-dev-$arch-cross")
  need "$(emulator "$arch")" qemu-user
done
[ -f /usr/src/googletest/CMakeLists.txt ] || [ "${arches[*]}" = amd64 ] || missing+=(googletest)
install_missing

# chroot needs root; elsewhere a user namespace maps this user to root.
if [ "$(id -u)" -eq 0 ]; then
  enter_root=(chroot)
else
  enter_root=(unshare --map-root-user chroot)
fi

scratch=""
make_scratch scratch check-static

# shellcheck source=scripts/checks.sh
. "$root/scripts/checks.sh"

# static_pie EXE: file, the ELF header and the dynamic section say static PIE.
static_pie() {
  file -b "$1" | grep -qF "static-pie linked" && readelf -h "$1" | grep -qE 'Type: +DYN' &&
    readelf -d "$1" | grep -qE 'FLAGS_1.*PIE'
}
# dynamic_on_libc EXE: dynamically linked, and needs libc.so.6.
dynamic_on_libc() {
  file -b "$1" | grep -qF "dynamically linked" && readelf -d "$1" | grep -qF 'Shared library: [libc.so.6]'
}
# The outcome of the last run (below): it succeeded and wrote GOT, the
# same bytes as EXPECTED; it failed with status 1 and its output, of the
# run NAME, holds TEXT.
wrote() { [ "$status" -eq 0 ] && cmp "$1" "$2"; }
failed_saying() { [ "$status" -eq 1 ] && grep -qF -- "$2" "$trace/$1.out"; }

# ------------------------------------------------------------ the test files
# A 16 Mbit FE piece set of seeded random bytes, fe.1 to fe.4, with the
# headers tildra writes, and what each job must write, computed from the
# layouts: the interlaced MGD2 files (of every 16 KiB block of a unit, the
# first 8 KiB go to the first half of its MGD2 file, the second 8 KiB to
# the second half), the straight copy of -n, and the two ranges.
files=$scratch/files
mkdir -p "$files/expected"
python3 - "$files" <<'EOF'
import os, random, sys

files = sys.argv[1]
rng = random.Random(22)
UNIT, HALF_PIECE, HALF_BLOCK, UNITS = 1 << 20, 1 << 19, 8192, 2
data = rng.randbytes(UNITS * UNIT)

def write(name, content):
    with open(os.path.join(files, name), "wb") as f:
        f.write(content)

pieces = 2 * UNITS
for n in range(1, pieces + 1):
    header = bytearray(512)
    header[0:3] = b"\x20\x03\x40"
    header[8:11] = b"\xaa\xbb\x06"
    if n == pieces:
        header[2] = 0x00  # the final piece of the set
    write(f"fe.{n}", bytes(header) + data[(n - 1) * HALF_PIECE:n * HALF_PIECE])

for u, letter in enumerate("AB"):
    unit = data[u * UNIT:(u + 1) * UNIT]
    blocks = [unit[i:i + 2 * HALF_BLOCK] for i in range(0, UNIT, 2 * HALF_BLOCK)]
    write(f"expected/md{letter}.018",
          b"".join(b[:HALF_BLOCK] for b in blocks) + b"".join(b[HALF_BLOCK:] for b in blocks))
    write(f"expected/nd{letter}.018", unit)

with open(os.path.join(files, "fe.2"), "rb") as f:
    piece2 = f.read()
write("expected/payload", piece2[512:])
write("expected/range", piece2[1000:1000 + 300000])
EOF

# ------------------------------------------------------------ each architecture
# paths_used LOG: the file names in the traced calls of LOG (strace's or
# qemu's -strace format), one a line.
paths_used() { grep -oE '^[0-9]+ +[a-z0-9_]+\([^"]*"[^"]*"' "$1" | sed 's/^[^"]*"//; s/"$//' | sort -u; }

for arch in "${arches[@]}"; do
  echo "== $arch"
  t=$(triplet "$arch")
  build=$root/build/$(preset "$arch")
  log=$scratch/build-$arch.log
  if cmake --preset "$(preset "$arch")" >"$log" 2>&1 &&
    cmake --build --preset "$(preset "$arch")" >>"$log" 2>&1 &&
    rm -f "$build"/segacopier*.tar.gz "$build"/segacopier*.deb &&
    (cd "$build" && cpack -G "TGZ;DEB") >>"$log" 2>&1; then
    pass "$arch: the build makes the .tar.gz and the .deb"
  else
    fail "$arch: the build makes the .tar.gz and the .deb"
    tail -30 "$log" | sed 's/^/    /'
    continue
  fi
  tgz=$(ls "$build"/segacopier-*.tar.gz)
  deb=$(ls "$build"/segacopier_*.deb)
  mkdir -p "$scratch/$arch/tgz" "$scratch/$arch/deb"
  tar -xzf "$tgz" -C "$scratch/$arch/tgz"
  dpkg-deb -x "$deb" "$scratch/$arch/deb"
  bin=$(echo "$scratch/$arch/tgz"/*/bin)
  mapfile -t programs < <(cd "$bin" && printf '%s\n' *)
  check "$arch: $(basename "$tgz") holds the programs of the .deb (${programs[*]})" \
    test "${programs[*]}" = "$(cd "$scratch/$arch/deb/usr/bin" && printf '%s\n' * | paste -sd ' ')"
  for tool in varnok tildra oskrim; do
    check "$arch: $(basename "$tgz") holds $tool" test -x "$bin/$tool"
  done

  # A static PIE needs the C library's start-up code for one, rcrt1.o.
  if [ "$arch" = amd64 ]; then cxx=g++; else cxx=$t-g++; fi
  if [ -f "$($cxx -print-file-name=rcrt1.o)" ]; then want_pie=1; else want_pie=0; fi
  for tool in "${programs[@]}"; do
    exe=$bin/$tool
    kind=$(file -b "$exe")
    headers=$(readelf -l -d "$exe" 2>&1)
    check "$arch: $tool of the .tar.gz is for $(machine "$arch") ($kind)" \
      grep -qF "$(machine "$arch")" <<<"$kind"
    check "$arch: $tool of the .tar.gz has no interpreter and needs no library" \
      test -z "$(grep -E 'INTERP|Requesting program interpreter|\(NEEDED\)' <<<"$headers")"
    if [ $want_pie -eq 1 ]; then
      check "$arch: $tool of the .tar.gz is a static PIE (file: static-pie linked, readelf: DYN, PIE)" \
        static_pie "$exe"
      check "$arch: $tool of the .tar.gz binds at start-up (BIND_NOW)" \
        grep -qE '\(FLAGS\) +BIND_NOW' <<<"$headers"
    else
      check "$arch: $tool of the .tar.gz is statically linked (no static PIE without rcrt1.o)" \
        grep -qF "statically linked" <<<"$kind"
    fi
    check "$arch: $tool of the .tar.gz keeps read-only relocations (GNU_RELRO)" \
      grep -qF GNU_RELRO <<<"$headers"
    check "$arch: $tool of the .deb is dynamically linked against libc.so.6" \
      dynamic_on_libc "$scratch/$arch/deb/usr/bin/$tool"
  done

  # The empty root: the programs and the test files, nothing else.
  jail=$scratch/$arch/root
  mkdir -p "$jail/out"
  cp "$bin"/* "$files"/fe.* "$jail/"
  trace=$scratch/$arch/trace
  mkdir -p "$trace"
  # run NAME PROGRAM ARGUMENT...: runs the program of the empty root with
  # file names inside it, its output in $trace/NAME.out, its status in
  # $status; the calls it makes traced into $trace/NAME.log.
  if [ "$arch" = amd64 ]; then
    inside=""
    run() {
      local name=$1 program=$2
      shift 2
      status=0
      strace -f -qq -e trace=%file -o "$trace/$name.strace" \
        "${enter_root[@]}" "$jail" "/$program" "$@" >"$trace/$name.out" 2>&1 || status=$?
      # The calls after the program started, without those of chroot.
      awk -v p="/$program" 'index($0, "execve(\"" p "\"") { on = 1 } on' "$trace/$name.strace" \
        >"$trace/$name.log"
    }
  else
    inside=$jail
    empty=$scratch/$arch/empty
    mkdir -p "$empty"
    run() {
      local name=$1 program=$2
      shift 2
      status=0
      (cd "$jail" && "$(emulator "$arch")" -L "$empty" -strace -D "$trace/$name.log" \
        "$jail/$program" "$@") >"$trace/$name.out" 2>&1 || status=$?
    }
  fi
  j=$inside  # the root as the programs see it: / for chroot, the folder for qemu

  # The control: the .deb's varnok, dynamically linked, cannot start there.
  # qemu-user looks for a file in the -L folder first and then in this
  # system's root, so where this system has the loader of that
  # architecture (an i386 C library beside the amd64 one, for instance)
  # the control would find it; the trace of the file names below is the
  # proof then.
  dynamic=$scratch/$arch/deb/usr/bin/varnok
  loader=$(readelf -l "$dynamic" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
  if [ "$arch" != amd64 ] && [ -e "$loader" ]; then
    echo "note: $arch: this system has $loader, which qemu-user finds past the empty folder:" \
      "no control run"
  else
    cp "$dynamic" "$jail/dynamic-varnok"
    run dynamic dynamic-varnok "$j/fe" "$j/out/dynamic"
    rm "$jail/dynamic-varnok" "$trace/dynamic.log"
    check "$arch: the .deb's varnok does not start in the empty root (no $loader)" \
      test "$status" -ne 0 -a -z "$(ls -A "$jail/out")"
  fi

  run varnok varnok "$j/fe" "$j/out/md"
  check "$arch: varnok converts the FE set in the empty root" test $status -eq 0
  for letter in A B; do
    check "$arch: varnok wrote out/md$letter.018 as the layouts give it" \
      cmp "$jail/out/md$letter.018" "$files/expected/md$letter.018"
  done
  run varnok-n varnok -n "$j/fe" "$j/out/nd"
  check "$arch: varnok -n converts the FE set in the empty root" test $status -eq 0
  for letter in A B; do
    check "$arch: varnok -n wrote out/nd$letter.018, the payloads straight" \
      cmp "$jail/out/nd$letter.018" "$files/expected/nd$letter.018"
  done
  run tildra tildra "$j/out/md" "$j/out/back"
  check "$arch: tildra converts the MGD2 files back in the empty root" test $status -eq 0
  for n in 1 2 3 4; do
    check "$arch: tildra wrote out/back.$n, the piece fe.$n with its header" \
      cmp "$jail/out/back.$n" "$files/fe.$n"
  done
  run oskrim oskrim "$j/fe.2" "$j/out/payload" 512 524288
  check "$arch: oskrim copies the payload of a piece in the empty root" \
    wrote "$jail/out/payload" "$files/expected/payload"
  run oskrim-range oskrim "$j/fe.2" "$j/out/range" 1000 300000
  check "$arch: oskrim copies 300000 bytes from offset 1000" \
    wrote "$jail/out/range" "$files/expected/range"
  run varnok-missing varnok "$j/nothing" "$j/out/none"
  check "$arch: varnok on a missing set says so and exits 1" \
    failed_saying varnok-missing "The first input file '$j/nothing.1' is not found!"
  run oskrim-missing oskrim "$j/nothing" "$j/out/none" 0 1
  check "$arch: oskrim on a missing file gives the system's reason and exits 1" \
    failed_saying oskrim-missing "Error: cannot open '$j/nothing': No such file or directory"
  # segacopier, where it is built: both directions between the FE set and
  # MGD2, with the same expected bytes.
  if [ -x "$jail/segacopier" ]; then
    run segacopier-mgd2 segacopier convert --from fe --to mgd2 "$j/fe" "$j/out/sc"
    check "$arch: segacopier converts the FE set to MGD2 in the empty root" test $status -eq 0
    for letter in A B; do
      check "$arch: segacopier wrote out/sc$letter.018 as the layouts give it" \
        cmp "$jail/out/sc$letter.018" "$files/expected/md$letter.018"
    done
    run segacopier-fe segacopier convert --from mgd2 --to fe "$j/out/sc" "$j/out/scfe"
    check "$arch: segacopier converts the MGD2 files back to FE in the empty root" test $status -eq 0
    for n in 1 2 3 4; do
      check "$arch: segacopier wrote out/scfe.$n, the piece fe.$n with its header" \
        cmp "$jail/out/scfe.$n" "$files/fe.$n"
    done
  fi
  for tool in "${programs[@]}"; do
    case "$tool" in varnok | tildra | oskrim) continue ;; esac
    run "$tool-help" "$tool" --help
    check "$arch: $tool --help runs in the empty root" \
      test "$status" -eq 0 -a -s "$trace/$tool-help.out"
  done

  # Every name handed to the system is a test file or a name made from one
  # (fe, feA.018: segacopier tries the forms of a set), the folder that
  # holds them (segacopier lists it to find the files of a set), an output or
  # the program itself (or empty: fstatat of an open file); glibc's static
  # start-up also asks for /proc/self/exe
  # (its own path, for $ORIGIN), which is no file of the root and whose
  # absence it takes.
  mapfile -t names < <(for l in "$trace"/*.log; do paths_used "$l"; done | sort -u)
  strays=()
  for name in "${names[@]}"; do
    case "$name" in
      "" | "$j"/ | "$j"/fe* | "$j"/out/* | "$j"/nothing* | /proc/self/exe) ;;
      *)
        found=0
        for tool in "${programs[@]}"; do [ "$name" != "$j/$tool" ] || found=1; done
        [ $found -eq 1 ] || strays+=("$name")
        ;;
    esac
  done
  check "$arch: the programs looked for no file but the test files (${#names[@]} names traced)" \
    test ${#strays[@]} -eq 0 -a ${#names[@]} -gt 0
  [ ${#strays[@]} -eq 0 ] || printf '    looked for: %s\n' "${strays[@]}"

  # The whole end-to-end suite against the static tools of this machine,
  # and what the project's own object files call: nothing of what a static
  # glibc cannot give. The name service and dlopen also warn at the static
  # link (which fails on a warning); locales and character set modules do
  # not, so they are looked for here: setlocale, newlocale, iconv_open,
  # catopen, the message catalogues, and std::locale made from a name.
  if [ "$arch" = amd64 ]; then
    mapfile -t objects < <(find "$build" -path '*/CMakeFiles/*.dir/*' -name '*.o')
    forbidden='^(getpw|getgr|getspnam|initgroups|getlogin|getaddrinfo|getnameinfo|gethostby|getservby|getprotoby|setlocale|newlocale|iconv_open|catopen|bindtextdomain|textdomain|dlopen|dlmopen)|^_ZNSt6localeC[12]E(PKc|RKNSt7__cxx1112basic_string)'
    calls=$(for o in "${objects[@]}"; do nm -u "$o" | awk '{ print $NF }'; done | sort -u)
    check "amd64: the ${#objects[@]} object files of the tools call no name service, locale or dlopen" \
      test ${#objects[@]} -gt 0 -a -z "$(grep -E "$forbidden" <<<"$calls")"
    grep -E "$forbidden" <<<"$calls" | sed 's/^/    calls: /' || true
    if cmake --workflow --preset static-e2e >"$scratch/static-e2e.log" 2>&1; then
      pass "amd64: the static tools pass the end-to-end tests ($(grep -oE '[0-9]+% tests passed.*' "$scratch/static-e2e.log"))"
    else
      fail "amd64: the static tools pass the end-to-end tests"
      tail -30 "$scratch/static-e2e.log" | sed 's/^/    /'
    fi
  fi
done

echo "check-static: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
