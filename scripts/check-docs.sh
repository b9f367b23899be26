#!/usr/bin/env bash
# Checks the user documentation and the packages:
#   - the manual pages: groff -man -ww -z and mandoc -T lint report nothing,
#     man renders each at 80 columns without a warning, and every message
#     the tools print is described in its page; the converters' OPTIONS say
#     which arguments end the options, REPORTING BUGS gives the package's
#     maintainer address, and each page's footer names the project version;
#   - docs/layout.svg is what docs/make-layout-svg.py draws;
#   - the walk-throughs of docs/guide.md: every command in its "console"
#     blocks is run, in order, in a scratch directory, and must print what
#     the guide shows;
#   - bash completion of the four programs;
#   - cpack builds the .tar.gz and the .deb in a scratch build directory; the
#     .deb holds the executables, the pages, the completions, the changelog
#     and the licence as Debian's machine-readable copyright file, lintian
#     finds no error and no hardening tag in it (its other warnings and notes
#     are shown), its description names the MGD2 files right and its pages
#     the version of the build, it installs with dpkg into a scratch root,
#     runs there (usage texts, a conversion both ways, "-" and "--help"
#     ending the options, a byte-range copy) and is removed again leaving no
#     file; the
#     .tar.gz holds the same files with LICENSE in place of copyright, its
#     executables are statically linked (the .deb's dynamically), and they
#     run;
#   - the README's first screen: where to get and check each download, and
#     the two commands from a plain ROM to floppy images, which are run;
#     every local server of the docs bound to 127.0.0.1; the guide's title
#     and the .deb's description name segacopier's work.
#
# Needs, installed here when missing (Debian packages): groff-base (groff),
# man-db (man), mandoc, dpkg-dev (dpkg-deb, dpkg-shlibdeps,
# dpkg-parsechangelog), lintian, python3, gzip, bsdextrautils (col), file,
# and cmake, ninja-build and g++ for the build (the packages are built with
# the README's command, Ninja as its generator).
#
# Usage: scripts/check-docs.sh    Exit status 0 when every check passes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"

need groff groff-base
need man man-db
need mandoc mandoc
need dpkg-deb dpkg-dev
need dpkg-shlibdeps dpkg-dev
need dpkg-parsechangelog dpkg-dev
need lintian lintian
need python3 python3
need gzip gzip
need col bsdextrautils
need file file
need cmake cmake
need ninja ninja-build
need g++ g++
install_missing

scratch=""
make_scratch scratch check-docs

# shellcheck source=scripts/checks.sh
. "$root/scripts/checks.sh"

export MANPAGER=cat PAGER=cat LC_ALL=C.UTF-8
pages=(varnok tildra oskrim segacopier)
# page_renders FILE: man shows the page (a source or an installed .1.gz) at
# 80 columns with a NAME section and without a warning; prints what is
# wrong otherwise.
page_renders() {
  local out err
  out=$(MANWIDTH=80 man -E UTF-8 -l "$1" 2>/dev/null) || true
  err=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null) || true
  grep -q '^NAME$' <<<"$out" || echo "no NAME section in what man shows"
  [ -z "$err" ] || printf '%s\n' "$err"
}

# The footer of each page, the .TH line's fourth field: "segacopier VERSION".
# th_version FILE: the version there, of a source page or an installed .1.gz.
th_version() {
  { if [[ $1 == *.gz ]]; then gzip -dc "$1"; else cat "$1"; fi; } |
    sed -n '1s/^\.TH [^ ]* [^ ]* [^ ]* "segacopier \([^"]*\)".*/\1/p'
}

# Each part counts its checks in $passed and $failed (scripts/checks.sh).
# shellcheck source=scripts/docs/pages.sh
. "$root/scripts/docs/pages.sh"
# shellcheck source=scripts/docs/completion.sh
. "$root/scripts/docs/completion.sh"
# shellcheck source=scripts/docs/packages.sh
. "$root/scripts/docs/packages.sh"
# shellcheck source=scripts/docs/guide.sh
. "$root/scripts/docs/guide.sh"
# shellcheck source=scripts/docs/getting.sh
. "$root/scripts/docs/getting.sh"

echo "check-docs: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
