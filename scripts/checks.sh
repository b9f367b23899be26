# The counters and reporting of the check scripts (check-docs.sh,
# check-static.sh), sourced by each: every check prints "ok: WHAT" or
# "FAILED: WHAT" and counts in $passed or $failed.
# shellcheck shell=bash
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
# check DESCRIPTION COMMAND...: passes when the command succeeds.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
# quiet DESCRIPTION COMMAND...: passes when the command succeeds and prints
# nothing on either stream; what it printed is shown otherwise.
quiet() {
  local what=$1 out
  shift
  if out=$("$@" 2>&1) && [ -z "$out" ]; then
    pass "$what"
  else
    fail "$what"
    printf '%s\n' "$out" | sed 's/^/    /'
  fi
}
