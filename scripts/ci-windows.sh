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
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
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
# The unit tests once more as an ordinary user, in a wine prefix of its
# own: wine keeps a read-only attribute as the file's Unix permissions,
# which root is not held to, so under root the read-only output test can
# only skip. As that user no test may skip.
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  user_dir=$(mktemp -d)
  cp build/windows/unit_tests.exe "$user_dir/"
  chown -R nobody "$user_dir"
  echo "unit tests as the user nobody:"
  status=0
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    env HOME="$user_dir" WINEPREFIX="$user_dir/prefix" TMPDIR="$user_dir" \
    sh -c 'cd "$HOME" && wineboot --init >/dev/null 2>&1; wine unit_tests.exe >out.txt 2>&1
           status=$?; wineserver -k; exit $status' || status=$?
  grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$user_dir/out.txt" || true
  if [ "$status" != 0 ] || grep -q '^\[  SKIPPED ' "$user_dir/out.txt"; then
    cat "$user_dir/out.txt"
    echo "ci-windows: the unit tests as the user nobody failed or skipped" >&2
    exit 1
  fi
  rm -rf "$user_dir"
fi

# The end-to-end tests of the native harness against the .exe files.
cmake --workflow --preset windows-e2e

ls -l build/windows/*.zip
