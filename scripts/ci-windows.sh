#!/usr/bin/env bash
# The Windows executables: cross-builds varnok.exe, tildra.exe and oskrim.exe
# with mingw-w64, runs the unit tests under wine, runs the end-to-end tests
# against the .exe files (a native test program that starts each tool through
# wine), makes the .zip with cpack and checks what it holds. Installs the
# cross compiler, wine and mandoc (which makes the HTML manual pages of the
# .zip) when they are missing. Usage: scripts/ci-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh

need x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
need wine wine64 wine
need flock util-linux
need mandoc mandoc
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
install_missing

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
at_exit 'wineserver -k >/dev/null 2>&1 || true'
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# Configure, build, unit tests under wine, .zip.
cmake --workflow --preset windows
# The unit tests once more as an ordinary user, in a wine prefix of its
# own: wine keeps a read-only attribute as the file's Unix permissions,
# which root is not held to, so under root the read-only output test can
# only skip. As that user no test may skip.
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  user_dir=""
  make_scratch user_dir unit-tests-as-nobody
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
    die "the unit tests as the user nobody failed or skipped"
  fi
  rm -rf "$user_dir"
fi

# The end-to-end tests of the native harness against the .exe files.
cmake --workflow --preset windows-e2e

# The .zip: the executables, the licence, the README, the guide with its
# picture and the manual pages as HTML, in one top folder and nothing else;
# each page whole (up to its SEE ALSO), with its DIAGNOSTICS and the
# version of the build in its footer.
zip=$(ls "$PWD"/build/windows/segacopier-*-windows-x86_64.zip)
ls -l "$zip"
top=$(basename "$zip" .zip)
version=${top#segacopier-}
version=${version%-windows-x86_64}
listed=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
expected=$(printf '%s\n' varnok.exe tildra.exe oskrim.exe segacopier.exe LICENSE README.md \
  docs/guide.md docs/layout.svg docs/varnok.html docs/tildra.html docs/oskrim.html \
  docs/segacopier.html | sed "s|^|$top/|" | sort)
if [ "$listed" != "$expected" ]; then
  echo "ci-windows: the .zip holds:" >&2
  printf '%s\n' "$listed" >&2
  echo "ci-windows: it should hold:" >&2
  printf '%s\n' "$expected" >&2
  exit 1
fi
unzipped=""
make_scratch unzipped ci-windows-zip
(cd "$unzipped" && cmake -E tar xf "$zip")
for page in varnok tildra oskrim segacopier; do
  # mandoc breaks long lines: the page as one line, blanks squeezed.
  html=$(tr -s '[:space:]' ' ' <"$unzipped/$top/docs/$page.html")
  case $page in
    segacopier) command_line='cannot read the command line' ;;
    *) command_line='error reading the command line' ;;
  esac
  for text in "<title>${page^^}(1)</title>" 'id="DIAGNOSTICS"' "$command_line" \
    'id="SEE_ALSO"' ">segacopier $version<" '</html>'; do
    if ! grep -qF -- "$text" <<<"$html"; then
      die "docs/$page.html of the .zip has no '$text'"
    fi
  done
done
# The Markdown with CRLF line ends, for Notepad; the same text as the tree's.
for doc in README.md docs/guide.md; do
  if ! cmp -s <(tr -d '\r' <"$unzipped/$top/$doc") "$doc" ||
    [ "$(grep -c $'\r$' "$unzipped/$top/$doc")" != "$(wc -l <"$doc")" ]; then
    echo "ci-windows: $doc of the .zip is not the tree's with CRLF line ends" >&2
    exit 1
  fi
done
rm -rf "$unzipped"
echo "ci-windows: the .zip holds the executables, LICENSE, README.md, the guide and the HTML pages"
