#!/bin/sh
# Runs a Windows console program under wine, headless and without wine's own
# diagnostics: the cross-compiling emulator of the Windows build, and the
# launcher of the end-to-end tests against the .exe files.
# Usage: wine-run.sh PROGRAM.exe [ARGUMENT]...
set -e
export WINEDEBUG=-all
# No Mono or Gecko installer when the prefix is made; console programs need
# neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# The first start makes the prefix, which takes a few seconds; parallel first
# starts wait for that one instead of making it twice.
prefix=${WINEPREFIX:-$HOME/.wine}
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  flock "$prefix" sh -c '[ -f "$1/system.reg" ] || wineboot --init' wineboot "$prefix" \
    >/dev/null 2>&1 || true
fi

# The wine server of the prefix and wine's own background programs
# (services.exe and the rest), when none run yet, are started here with no
# standard streams of the caller: started by the program's own wine, they
# would keep its output pipes open until they end, and a reader of the
# output would wait for them. The server ends by itself 30 seconds after its
# last program. The lock makes parallel first starts wait for one another.
(
  flock 9
  if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>>"$prefix/.wine-run.lock"

# CMake's test discovery splits the test list at line feeds only, and the
# program writes its standard output in text mode (CR LF): the list goes
# through a filter that drops the carriage returns.
if [ "${2-}" = "--gtest_list_tests" ]; then
  out=$(mktemp)
  trap 'rm -f "$out"' EXIT
  status=0
  wine "$@" >"$out" || status=$?
  tr -d '\r' <"$out"
  exit "$status"
fi
exec wine "$@"
