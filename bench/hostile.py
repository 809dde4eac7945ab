#!/usr/bin/python3
"""Peak memory against the lab's hostile wide referral; bench/run starts
this inside the lab, or by hand: sudo lab/run bench/hostile.py ZORVIK.

`www.fat.lab.` is delegated to 200 servers without glue; each of their
names has 250 copies of one address, and that address answers with replies
of about 4 KB whose 231 compressed owner names decode to 58 KB of text
(253 characters each). Runs zorvik on it under GNU time (BENCH_HOSTILE_RUNS
times, default 3) and prints a Markdown table: peak RSS against the 64 MB
target, time, and what the report shows of the step.
"""

import os
import re
import statistics
import subprocess
import sys
import tempfile

NAME = "www.fat.lab."
RUNS = int(os.environ.get("BENCH_HOSTILE_RUNS", "3"))
TARGET_MB = 64
SERVER_LINE = re.compile(r"^  - \d+ bytes in .* lookup on (\S+)\.fatns\.lab\.\(")
NOT_SENT = re.compile(r"^  - (\d+) exchanges not sent")
BUDGET = "this run's budget of exchanges is spent"  # a line each, before


def measure(zorvik, work):
    """One run: (peak RSS KiB, wall s, CPU s, status, server lines of the
    fat step, exchanges the report says were not sent)."""
    times, out = os.path.join(work, "time"), os.path.join(work, "out")
    with open(out, "wb") as f:
        status = subprocess.run(
            ["/usr/bin/time", "-f", "%M %e %U %S", "-o", times, "--",
             zorvik, "-color=false", NAME],
            stdout=f, stderr=subprocess.DEVNULL).returncode
    with open(times) as f:
        rss, wall, user, system = f.read().split()[-4:]
    lines = not_sent = 0
    with open(out, encoding="utf-8", errors="replace") as f:
        for line in f:
            if SERVER_LINE.match(line):
                if BUDGET in line:
                    not_sent += 1
                else:
                    lines += 1
            elif m := NOT_SENT.match(line):
                not_sent += int(m.group(1))
    return int(rss), float(wall), float(user) + float(system), status, lines, not_sent


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: hostile.py ZORVIK (inside the lab: lab/run)")
    zorvik = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="zorvik-bench-hostile.")
    runs = [measure(zorvik, work) for _ in range(RUNS)]
    rss = statistics.median(r[0] for r in runs) / 1024
    top = max(r[0] for r in runs) / 1024
    med = lambda i: statistics.median(r[i] for r in runs)
    print(f"Hostile wide referral: `zorvik {NAME}` (200 glueless servers, 250 "
          f"copies of one address each, replies of 4 KB whose owner names decode to 58 KB),"
          f" {RUNS} runs under GNU time; exit statuses "
          f"{sorted({r[3] for r in runs})}.\n")
    print("| Measure | median | max | target | met |")
    print("|---|---|---|---|---|")
    print(f"| peak RSS MB | {rss:.1f} | {top:.1f} | ≤ {TARGET_MB} | "
          f"{'yes' if top <= TARGET_MB else '**no**'} |")
    print(f"| wall s | {med(1):.2f} | {max(r[1] for r in runs):.2f} | | |")
    print(f"| CPU s (user+sys) | {med(2):.2f} | {max(r[2] for r in runs):.2f} | | |")
    print(f"| server lines of the fat step (exchanges sent) | {med(4):.0f} | "
          f"{max(r[4] for r in runs)} | 200 | "
          f"{'yes' if all(r[4] == 200 for r in runs) else '**no**'} |")
    print(f"| exchanges not sent | {med(5):.0f} | {max(r[5] for r in runs)} | "
          f"0 | {'yes' if all(r[5] == 0 for r in runs) else '**no**'} |")


if __name__ == "__main__":
    main()
