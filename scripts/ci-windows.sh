#!/usr/bin/env bash
# The Windows executables: cross-builds varnok.exe, tildra.exe and oskrim.exe
# with mingw-w64, runs the unit tests under wine, runs the end-to-end tests
# against the .exe files (a native test program that starts each tool through
# wine), and makes the .zip with cpack. Installs the cross compiler and wine
# when they are missing. Usage: scripts/ci-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null 2>&1 || missing+=(wine64 wine)
command -v flock >/dev/null 2>&1 || missing+=(util-linux)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi

# Wine's prefix and server, made and started here once, before the tests run
# in parallel: its first start takes a few seconds.
echo "wine: $(wine --version)"
cmake/wine-run.sh cmd /c exit
# One wine server for the whole run, kept until the end: a server that
# ends on its own between two tests can leave a program starting just then
# without one, and that program fails at once with nothing to show. Wine's
# background programs are started once here too, with no streams of ours.
export WINEDEBUG=-all WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wineserver -k >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# Configure, build, unit tests under wine, .zip.
cmake --workflow --preset windows
# The end-to-end tests of the native harness against the .exe files.
cmake --workflow --preset windows-e2e

ls -l build/windows/*.zip
