#!/usr/bin/env bash
# Where the README's test command spends its time: runs `cmake --workflow
# --preset dev && cmake --workflow --preset asan` in a fresh clone of the
# committed tree, on the cores given (all of them by default), and prints a
# Markdown report: each step of both workflows, the compile and link times
# of every target (from ninja's log) and the time of each test group and of
# the slowest tests (from ctest's log). docs/test-times.md is such a report.
#
# Usage: scripts/test-times.sh [CORES]    e.g. scripts/test-times.sh 0,1
# The clone and its builds are removed afterwards; nothing in the tree is
# touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"

cores=${1:-}
need_command git python3 cmake ninja
work=""
make_scratch work test-times
git clone -q "$root" "$work/src"
commit=$(git -C "$work/src" log -1 --format='%h %s')
pin=()
if [ -n "$cores" ]; then
  need_command taskset
  pin=(taskset -c "$cores")
fi
count=$("${pin[@]}" nproc)

# Each line of the workflows' output with the time it was printed at.
start=$(date +%s.%N)
status=0
(cd "$work/src" &&
  "${pin[@]}" bash -c 'cmake --workflow --preset dev && cmake --workflow --preset asan' 2>&1) |
  while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done >"$work/log" ||
  status=$?
end=$(date +%s.%N)
[ "$status" -eq 0 ] || { tail -40 "$work/log" >&2; die "the test command failed"; }

python3 - "$work" "$start" "$end" "$count" "$commit" <<'EOF'
import re, sys
work, start, end, cores, commit = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
lines = [l.rstrip("\n").split(" ", 1) for l in open(f"{work}/log", encoding="utf-8", errors="replace")]
lines = [(float(t), rest) for t, *r in lines for rest in [r[0] if r else ""]]

# The steps: each "Executing workflow step" line starts one.
steps = []
for t, text in lines:
    m = re.match(r'Executing workflow step \d+ of \d+: (\w+) preset "([\w-]+)"', text)
    if m:
        steps.append([f"{m.group(1)} {m.group(2)}", t])
bounds = [s[1] for s in steps] + [end]
print(f"Measured on {cores} cores, commit {commit}.\n")
print("| step | seconds |\n|---|---:|")
for i, (name, t) in enumerate(steps):
    print(f"| {name} | {bounds[i + 1] - t:.0f} |")
print(f"| **total** | **{end - start:.0f}** |\n")

def ninja_times(preset):
    entries = {}
    for l in open(f"{work}/src/build/{preset}/.ninja_log"):
        if l.startswith("#"):
            continue
        s, e, _, out, _ = l.split("\t")
        entries[out] = (int(e) - int(s)) / 1000
    return entries

print("Compile and link, seconds of each step (ninja runs several at once):\n")
print("| output | dev | asan |\n|---|---:|---:|")
dev, asan = ninja_times("dev"), ninja_times("asan")
for out in sorted(set(dev) | set(asan), key=lambda o: -(dev.get(o, 0) + asan.get(o, 0))):
    if out.endswith((".cmake", ".ninja")) or "/man" in out or out.startswith("man"):
        continue
    print(f"| {out} | {dev.get(out, 0):.1f} | {asan.get(out, 0):.1f} |")
print(f"| **sum** | **{sum(dev.values()):.0f}** | **{sum(asan.values()):.0f}** |\n")

def test_times(preset):
    times = {}
    for l in open(f"{work}/src/build/{preset}/Testing/Temporary/LastTest.log", errors="replace"):
        m = re.match(r'^\d+/\d+ Test: (\S+)', l)
        if m:
            name = m.group(1)
        m = re.match(r'^"?Test time"? =\s*([\d.]+) sec', l)
        if m:
            times[name] = float(m.group(1))
    return times

def group(name):
    for prefix, what in (("Tools/FaultSweep", "fault sweep"), ("segacopier.e2e", "segacopier end-to-end"),
                         ("segacopier.", "segacopier unit"), ("e2e.", "converters end-to-end"),
                         ("Diff.", "differential")):
        if name.startswith(prefix):
            return what
    return "unit and other fault tests"

print("Tests, seconds of each (ctest runs 8 at once, so each counts its share of the"
      " waiting as well):\n")
tests = {p: test_times(p) for p in ("dev", "asan")}
groups = {}
for p, times in tests.items():
    for n, t in times.items():
        g = group(n)
        groups.setdefault(g, {"dev": 0.0, "asan": 0.0})
        groups[g][p] += t
print("| tests | dev | asan |\n|---|---:|---:|")
for g, v in sorted(groups.items(), key=lambda kv: -(kv[1]["dev"] + kv[1]["asan"])):
    print(f"| {g} | {v['dev']:.0f} | {v['asan']:.0f} |")
print()
print("The 40 slowest tests:\n")
print("| test | dev | asan |\n|---|---:|---:|")
names = sorted(set(tests["dev"]) | set(tests["asan"]),
               key=lambda n: -(tests["dev"].get(n, 0) + tests["asan"].get(n, 0)))
for n in names[:40]:
    print(f"| {n} | {tests['dev'].get(n, 0):.1f} | {tests['asan'].get(n, 0):.1f} |")
EOF
