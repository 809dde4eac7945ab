#!/usr/bin/env python3
"""world_check.py ZORVIK CASE — one end-to-end case of tests/e2e/world_cases.txt.
world_check.py --write ZORVIK CASE — writes the case's expected output from
a run (colours on), after a change of the world; read the diff before
committing it.

Runs the case inside the lab's world (lab/world) as check.py runs the
lab's cases, with the same masks, against tests/e2e/world_cases/CASE.out.
It also checks that the expected output gives every address that a
referral names as glue its own server line in the step that follows.
Cases run from the repository's root, so that their words can name its
files (lab/world-trust-anchor).
"""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import check  # noqa: E402

GLUE = re.compile(r"^\S+ \d+ NS (\S+) \(glue: ([^)]*)\)$")
STEP = re.compile(r"^\d+ - query ")
SERVER = re.compile(r"^  - .* lookup on (\S+?)\((\S+)\)")


def read_case(name):
    with open(os.path.join(HERE, "world_cases.txt"), encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) >= 2 and words[0] == name:
                return int(words[1]), words[2:]
    sys.exit(f"world_check.py: no case {name!r} in world_cases.txt")


def missing_glue_lines(text, words=()):
    """The (server, address) pairs that a step's referral gives as glue and
    for which the next step has no server line; with -4 or -6 among the
    case's words, those of the family it leaves out are not asked."""
    steps = [[]]
    for line in text.split("\n"):
        if STEP.match(line):
            steps.append([])
        steps[-1].append(line)
    missing = []
    for referral, following in zip(steps[1:], steps[2:]):
        glue = {(m.group(1).lower(), address)
                for m in map(GLUE.match, referral) if m
                for address in m.group(2).split(",")
                if not ("-4" in words and ":" in address or
                        "-6" in words and ":" not in address)}
        seen = {(m.group(1).lower(), m.group(2))
                for m in map(SERVER.match, following) if m}
        missing += sorted(glue - seen)
    return missing


def write_expected(zorvik, name):
    """Runs the case once, colours on, and writes its output as the
    expected one; exits on a wrong status or anything on standard error."""
    status, words = read_case(name)
    run = subprocess.run([zorvik] + words, capture_output=True,
                         timeout=check.HANG_GUARD_SECONDS)
    if run.returncode != status or run.stderr:
        sys.exit(f"{name}: exit status {run.returncode}, want {status}; "
                 f"standard error: {run.stderr!r}")
    out = check.visible(run.stdout.decode("utf-8", errors="backslashreplace"))
    with open(os.path.join(HERE, "world_cases", name + ".out"), "w",
              encoding="utf-8") as f:
        f.write(out)
    print(f"{name}: written")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--write":
        zorvik = os.path.abspath(sys.argv[2])
        os.chdir(ROOT)
        write_expected(zorvik, sys.argv[3])
        return
    if len(sys.argv) != 3:
        sys.exit("usage: world_check.py [--write] ZORVIK CASE")
    zorvik, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.chdir(ROOT)
    status, words = read_case(name)
    with open(os.path.join(HERE, "world_cases", name + ".out"), encoding="utf-8") as f:
        coloured = f.read()
    plain = re.sub(r"\\e\[\d+m", "", coloured)
    failures = check.check_run(zorvik, words, True, status, coloured)
    if len(words) == 1:
        failures += check.check_run(zorvik, words, False, status, plain)
    # The expected output, which the run must match, shows every address.
    for server, address in missing_glue_lines(plain, words):
        failures.append(f"expected output has no server line for {server}"
                        f"({address}), given as glue")
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"{name}: ok")


if __name__ == "__main__":
    main()
