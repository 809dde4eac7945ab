#!/usr/bin/python3
"""stall.py ZORVIK [BEFORE] — peak memory on the lab's 200-server referral
of 4 KB replies, with and without a stall of the process.

Inside the lab (sudo lab/run bench/stall.py out/release/zorvik [OLD]):
traces `www.fat.lab.` (bench/hostile.py describes it) BENCH_STALL_RUNS
times (default 3) per build and mode, under GNU time. In the stalled
mode, once zorvik has 100 sockets open to the fat server (the wide step
is in flight) it is
stopped with SIGSTOP for 0.8 s and continued, so that every reply of the
step waits in the kernel and is read in one go. Prints a Markdown table:
peak RSS (median, max) against the 6 MB target, and the server lines of
the wide step.
"""

import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

NAME = "www.fat.lab."
RUNS = int(os.environ.get("BENCH_STALL_RUNS", "3"))
TARGET_MB = 6
STALL = 0.8
SOCKETS = 100
SERVER_LINE = re.compile(r"^  - \d+ bytes in .* lookup on \S+\.fatns\.lab\.\(")


def child_of(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            kids = f.read().split()
        return int(kids[0]) if kids else None
    except OSError:
        return None


def sockets(pid):
    """The process's sockets connected to the fat server (203.0.113.202:53,
    as /proc/net/udp writes it)."""
    try:
        with open(f"/proc/{pid}/net/udp") as f:
            return sum(1 for line in f if " CA7100CB:0035 " in line)
    except OSError:
        return 0


def run(zorvik, stall, work):
    """(peak RSS KiB, server lines of the wide step, whether it stalled)."""
    times, out = os.path.join(work, "time"), os.path.join(work, "out")
    with open(out, "wb") as f:
        proc = subprocess.Popen(
            ["/usr/bin/time", "-f", "%M", "-o", times, "--", zorvik,
             "-color=false", NAME], stdout=f, stderr=subprocess.DEVNULL)
        stalled = False
        while stall and proc.poll() is None and not stalled:
            pid = child_of(proc.pid)
            if pid and sockets(pid) >= SOCKETS:
                os.kill(pid, signal.SIGSTOP)
                time.sleep(STALL)
                os.kill(pid, signal.SIGCONT)
                stalled = True
            time.sleep(0.0005)
        proc.wait()
    with open(times) as f:
        rss = int(f.read().split()[-1])
    with open(out, encoding="utf-8", errors="replace") as f:
        lines = sum(1 for line in f if SERVER_LINE.match(line))
    return rss, lines, stalled


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: stall.py ZORVIK [BEFORE] (inside the lab: lab/run)")
    builds = [("after", os.path.abspath(sys.argv[1]))]
    if len(sys.argv) == 3:
        builds.insert(0, ("before", os.path.abspath(sys.argv[2])))
    work = tempfile.mkdtemp(prefix="zorvik-bench-stall.")
    print(f"Replies that wait: `zorvik {NAME}` (200 servers, replies of 4 KB "
          f"whose names decode to 58 KB), {RUNS} runs per build and mode under "
          f"GNU time; stalled: SIGSTOP for {STALL} s once {SOCKETS} sockets "
          f"to the fat server are open.\n")
    print("| build | mode | peak RSS MB median | max | ≤ 6 MB | server lines "
          "of the wide step |")
    print("|---|---|---|---|---|---|")
    for label, zorvik in builds:
        for stall in (False, True):
            rs = [run(zorvik, stall, work) for _ in range(RUNS)]
            top = max(r[0] for r in rs) / 1024
            mode = "stalled" if stall else "runs"
            if stall and not all(r[2] for r in rs):
                mode += " (not every run stalled)"
            print(f"| {label} | {mode} | "
                  f"{statistics.median(r[0] for r in rs) / 1024:.1f} | "
                  f"{top:.1f} | {'yes' if top <= TARGET_MB else '**no**'} | "
                  f"{statistics.median(r[1] for r in rs):.0f} |")


if __name__ == "__main__":
    main()
