#!/usr/bin/env python3
"""check.py ZORVIK CASE — runs one end-to-end case of tests/e2e/cases.txt.
check.py --list — lists the cases, one a line: NAME, or NAME disabled for
one that a line "disable NAME ..." turns off (CMake registers the tests from
this list, so cases.txt has one reader).

Runs ZORVIK with the case's words, with colours on and once more with
-color=false in front of them (as in the manual page's example, `zorvik
-color=false MX example.org`), and compares standard output, standard
error (empty) and the exit status with the case's expected output,
tests/e2e/cases/CASE.out. Run it inside the lab (lab/run), never on the
host's network.

The expected file is the coloured output, with ESC written as \\e. The
output without colours must be the same text without escape sequences.
Only what differs from run to run is masked, in the output and the
expected text alike: measured times (1.23ms; an exchange that failed
before sending shows 0.00ms, which is kept), the cold best path time, the
query ID (which must be the same in every step line of a run), and the
local port of a network error. Server lines of one step arrive in any
order, so each run of them is compared as a sorted list (the TCP line
below a server line stays with it), except a run that the expected file
precedes with a line "@ordered" (delays fix its order).
The lines of -check name their exchanges in an order of their own, which
is compared as it is.
"""

import difflib
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ESC = "\x1b"
# Server lines as compared: ESC already written as \e.
SERVER_LINE = re.compile(r"^(\\e\[90m)?  - ")
# The line of a TCP exchange that a truncated reply led to: it stays below
# the server line before it when server lines are sorted.
TCP_LINE = re.compile(r"^(\\e\[90m)?    tcp: ")
ORDERED = "@ordered"
TIME = re.compile(r"\d+\.\d\dms")
# An exchange that fails before sending takes no time at all.
UNSENT = "connect: network is unreachable"
MASKS = [
    (re.compile(r"(;; Cold best path time: )[^\n]+"), r"\1#"),
    (re.compile(r"(, id: )\d+(, flags:)"), r"\1#\2"),
    (re.compile(r"((?:read|write) (?:udp|tcp) \S+):\d+->"), r"\1:#->"),
]
# The prefixes of a -check finding that is a fault and of a note.
FINDING = "  ! "
NOTE = "  i "
# Guards the whole run against a hang; no assertion depends on it.
HANG_GUARD_SECONDS = 300


def read_cases():
    """The cases of cases.txt in order, as {name: (status, words)}, and the
    set of disabled names. Exits on a line it cannot read."""
    cases, disabled = {}, set()
    path = os.path.join(HERE, "cases.txt")
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "disable" and len(words) >= 2:
                disabled.add(words[1])
            elif (len(words) >= 2 and re.fullmatch(r"[a-z0-9_]+", words[0])
                  and words[1].isdigit()):
                cases[words[0]] = (int(words[1]), words[2:])
            else:
                sys.exit(f"check.py: {path}:{number}: bad line: {line.strip()}")
    unknown = disabled - cases.keys()
    if unknown:
        sys.exit(f"check.py: disabled cases not in cases.txt: {sorted(unknown)}")
    return cases, disabled


def mask(text):
    text = "\n".join(line if UNSENT in line else TIME.sub("#.##ms", line)
                     for line in text.split("\n"))
    for pattern, replacement in MASKS:
        text = pattern.sub(replacement, text)
    return text


def normalize(lines, ordered_runs):
    """`lines` with each run of server lines sorted, except the runs whose
    index is in `ordered_runs` and those that a line "@ordered" precedes.
    Returns the lines (markers dropped) and the indices of ordered runs."""
    out, run, marked = [], [], set(ordered_runs)

    def flush():
        nonlocal run
        if run:
            index = len(runs_seen)
            runs_seen.append(index)
            for unit in run if index in marked else sorted(run):
                out.extend(unit.split("\n"))
        run = []

    runs_seen = []
    for line in lines:
        if line == ORDERED:
            flush()
            marked.add(len(runs_seen))
        elif SERVER_LINE.match(line):
            run.append(line)
        elif TCP_LINE.match(line) and run:
            run[-1] += "\n" + line
        else:
            flush()
            out.append(line)
    flush()
    return out, marked


def visible(text):
    return text.replace(ESC, "\\e")


def check_run(zorvik, words, colors, status, expected):
    """Runs zorvik once; returns a list of failure messages."""
    argv = [zorvik] + ([] if colors else ["-color=false"]) + words
    label = " ".join(argv[1:])
    run = subprocess.run(argv, capture_output=True, timeout=HANG_GUARD_SECONDS)
    out = run.stdout.decode("utf-8", errors="backslashreplace")
    failures = []
    if run.returncode != status:
        failures.append(f"[{label}] exit status {run.returncode}, want {status}")
    if run.stderr:
        failures.append(f"[{label}] standard error not empty:\n"
                        + run.stderr.decode("utf-8", errors="backslashreplace"))
    if "\\e" in out:
        failures.append(f"[{label}] output holds a literal \\e; cannot compare")
    ids = set(re.findall(r", id: (\d+), flags:", out))
    if len(ids) > 1:
        failures.append(f"[{label}] step lines carry several IDs: {sorted(ids)}")
    if not colors and ESC in out:
        failures.append(f"[{label}] escape sequence with colours off")
    want, ordered_runs = normalize(mask(expected).split("\n"), set())
    got, _ = normalize(mask(visible(out)).split("\n"), ordered_runs)
    if want != got:
        diff = difflib.unified_diff(want, got, "expected", "actual", lineterm="")
        failures.append(f"[{label}] output differs (masked, server lines "
                        "sorted within a step):\n" + "\n".join(diff))
    return failures


def main():
    cases, disabled = read_cases()
    if sys.argv[1:] == ["--list"]:
        for name in cases:
            print(name + (" disabled" if name in disabled else ""))
        return
    if len(sys.argv) != 3:
        sys.exit("usage: check.py ZORVIK CASE | check.py --list")
    zorvik, name = sys.argv[1], sys.argv[2]
    if name not in cases:
        sys.exit(f"check.py: no case {name!r} in cases.txt")
    status, words = cases[name]
    with open(os.path.join(HERE, "cases", name + ".out"), encoding="utf-8") as f:
        coloured = f.read()
    plain = re.sub(r"\\e\[\d+m", "", coloured)
    failures = check_run(zorvik, words, True, status, coloured)
    failures += check_run(zorvik, words, False, status, plain)
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"{name}: ok")


if __name__ == "__main__":
    main()
