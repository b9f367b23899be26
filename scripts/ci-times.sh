#!/usr/bin/env bash
# Where the time of .ci/run goes: runs it in a fresh clone of the committed
# tree on the cores given (all of them by default), with CI=true as CI runs
# it, and prints a Markdown table of its steps (each top-level command of
# .ci/run) with their wall-clock seconds. The clone is removed afterwards.
#
# Usage: scripts/ci-times.sh [CORES]    e.g. scripts/ci-times.sh 0,1
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"

cores=${1:-}
work=""
make_scratch work ci-times
git clone -q "$root" "$work/src"
commit=$(git -C "$work/src" log -1 --format='%h %s')
pin=()
[ -z "$cores" ] || pin=(taskset -c "$cores")
count=$("${pin[@]}" nproc)

# Each top-level command of .ci/run traced with the time it starts.
status=0
# (PS4 is set inside: a shell run as root takes none from the environment.)
# shellcheck disable=SC2016  # the trace's prompt is expanded by the traced shell
(cd "$work/src" && CI=true "${pin[@]}" bash -c 'PS4="+ \${EPOCHREALTIME} "; set -x; . .ci/run' \
  .ci/run >"$work/out" 2>"$work/trace") || status=$?
end=$(date +%s.%N)
[ "$status" -eq 0 ] || { tail -40 "$work/out" >&2; die ".ci/run failed (exit $status)"; }

python3 - "$work/trace" "$end" "$count" "$commit" <<'PY'
import re, sys
trace, end, count, commit = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
steps = []
for line in open(trace, errors="replace"):
    m = re.match(r"^\+\+ (\d+\.\d+) (.*)$", line.rstrip("\n"))
    if m:  # '++': a command of .ci/run itself (sourced), not of a function or script it runs
        steps.append((float(m.group(1)), m.group(2)))
rows = []
for i, (t, cmd) in enumerate(steps):
    nxt = steps[i + 1][0] if i + 1 < len(steps) else end
    rows.append((cmd, nxt - t))
keep = [(c, s) for c, s in rows if s >= 1 or c.startswith(("bash ", "cmake "))]
total = end - steps[0][0] if steps else 0
print(f"Measured on {count} cores, commit {commit}.\n")
print("| step of .ci/run | seconds |\n|---|---:|")
for c, s in keep:
    print(f"| `{c[:90]}` | {s:.0f} |")
print(f"| **total** | **{total:.0f}** |")
PY
