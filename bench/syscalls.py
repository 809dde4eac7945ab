#!/usr/bin/python3
"""syscalls.py ZORVIK [BEFORE] — system calls and CPU per exchange of
zorvik's traces in the lab (sudo lab/run bench/syscalls.py ZORVIK [OLD]).

For `www.example.zz.` (a plain three-step trace) and `www.wide.zz.` (a
referral to 200 glueless servers), counts every system call of one run
with strace -f -c, and takes the CPU time (user + system, wait4) as the
median of BENCH_SYSCALL_RUNS runs (default 10) without strace. An exchange
is one send (sendto); the table divides by the sends of the strace run.
"""

import os
import statistics
import subprocess
import sys
import tempfile

NAMES = ("www.example.zz.", "www.wide.zz.")
RUNS = int(os.environ.get("BENCH_SYSCALL_RUNS", "10"))
SHOWN = ("socket", "connect", "setsockopt", "epoll_ctl", "sendto", "recvmsg",
         "close", "getsockname", "epoll_pwait2")


def counts(argv, work):
    path = os.path.join(work, "strace")
    subprocess.run(["strace", "-f", "-c", "-U", "name,calls", "-o", path,
                    *argv], stdout=subprocess.DEVNULL, check=False)
    calls = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2 and parts[1].isdigit() and parts[0] != "total":
                calls[parts[0]] = int(parts[1])
    return calls


def cpu(argv):
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.dup2(null, 2)
        os.execv(argv[0], argv)
    _, _, usage = os.wait4(pid, 0)
    return usage.ru_utime + usage.ru_stime


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: syscalls.py ZORVIK [BEFORE] (inside the lab)")
    builds = [("after", os.path.abspath(sys.argv[1]))]
    if len(sys.argv) == 3:
        builds.insert(0, ("before", os.path.abspath(sys.argv[2])))
    work = tempfile.mkdtemp(prefix="zorvik-bench-syscalls.")
    print(f"System calls per exchange (strace -f -c of one run, divided by "
          f"its sends) and CPU per exchange (median of {RUNS} runs, wait4, "
          f"the process's start included).\n")
    print("| build | trace | sends | " + " | ".join(SHOWN) +
          " | all | CPU µs |")
    print("|---|---|---|" + "---|" * (len(SHOWN) + 2))
    for name in NAMES:
        for label, zorvik in builds:
            argv = [zorvik, "-color=false", name]
            calls = counts(argv, work)
            sends = max(1, calls.get("sendto", 0))
            med = statistics.median(cpu(argv) for _ in range(RUNS))
            row = " | ".join(f"{calls.get(n, 0) / sends:.2f}" for n in SHOWN)
            print(f"| {label} | `{name}` | {sends} | {row} | "
                  f"{sum(calls.values()) / sends:.2f} | "
                  f"{med / sends * 1e6:.0f} |")


if __name__ == "__main__":
    main()
