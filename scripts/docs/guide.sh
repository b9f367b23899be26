# shellcheck shell=bash
# The walk-throughs of docs/guide.md, for scripts/check-docs.sh, which
# sources it with its counters and scratch folder, after the packages:
# the tools run are those of $guide_bin.

# ---------------------------------------------------------------- the guide
# Runs the commands of the "console" blocks of docs/guide.md in order, in one
# scratch directory, each on a pseudo-terminal (as a person sees the output:
# standard output and standard error interleaved) with standard input at its
# end, so that a pause goes on by itself, and compares what they print with
# the lines that follow the command in the guide.
mkdir -p "$scratch/guide"
if python3 - "$root/docs/guide.md" "$scratch/guide" "$guide_bin" <<'EOF'; then
import os, pty, re, subprocess, sys

guide, work, bindir = sys.argv[1:4]
env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"], LC_ALL="C.UTF-8",
           TERM="dumb", COLUMNS="80")
env.pop("CDPATH", None)

steps = []  # (line number, command, expected output lines)
in_block = False
for number, line in enumerate(open(guide, encoding="utf-8").read().split("\n"), start=1):
    if not in_block:
        in_block = line.strip() == "```console"
        continue
    if line.strip() == "```":
        in_block = False
    elif line.startswith("$ "):
        steps.append((number, line[2:], []))
    elif steps:
        steps[-1][2].append(line)

def run(command):
    master, slave = pty.openpty()
    proc = subprocess.Popen(["bash", "-c", command], cwd=work, env=env, stdin=subprocess.DEVNULL,
                            stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)
    chunks = []
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # the terminal is closed once the command has ended
            break
        if not data:
            break
        chunks.append(data)
    os.close(master)
    proc.wait()
    return b"".join(chunks).decode("utf-8", "replace").replace("\r\n", "\n")

bad = 0
for number, command, expected in steps:
    got = run(command).split("\n")
    if got and got[-1] == "":
        got.pop()
    if got != expected:
        bad += 1
        print(f"    docs/guide.md:{number}: $ {command}")
        print("    expected:\n" + "".join(f"      |{l}\n" for l in expected), end="")
        print("    got:\n" + "".join(f"      |{l}\n" for l in got), end="")
if not steps:
    print("    docs/guide.md has no console blocks")
    bad += 1
print(f"    {len(steps)} commands of the guide run")
sys.exit(1 if bad else 0)
EOF
  pass "the walk-throughs of docs/guide.md print what the guide shows"
else
  fail "the walk-throughs of docs/guide.md print what the guide shows"
fi
