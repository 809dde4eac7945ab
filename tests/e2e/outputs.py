#!/usr/bin/env python3
"""outputs.py ZORVIK — an honest exit status when the report cannot be
written.

Traces www.example.zz., which succeeds in the lab, with standard output
on /dev/full, closed, and a pipe without reader (SIGPIPE ignored, then at
its default), and once with descriptors 0 to 2 all closed during a trace
that runs address sub-traces (www.glueless.zz.). Run it inside the lab
(lab/run).
"""

import os
import signal
import subprocess
import sys

NAME = "www.example.zz."
MESSAGE = "zorvik: cannot write the output: "


def run(argv, stdout, close=(), ignore_pipe=False):
    """Exit status (negative: killed by that signal) and standard error."""
    def prepare():
        if ignore_pipe:
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        for fd in close:
            os.close(fd)
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, preexec_fn=prepare,
                          timeout=300)
    return done.returncode, done.stderr.decode("utf-8", "backslashreplace")


def broken_pipe():
    reader, writer = os.pipe()
    os.close(reader)
    return writer


def main():
    zorvik = sys.argv[1]
    problems = []

    def expect(label, got, want):
        if got != want:
            problems.append(f"{label}: got {got!r}, want {want!r}")

    # The trace itself succeeds: status 0 with a working output.
    expect("working output", run([zorvik, NAME], subprocess.DEVNULL),
           (0, ""))
    for words in ([NAME], ["-json", NAME]):
        label = " ".join(words)
        with open("/dev/full", "wb") as full:
            expect(f"{label} > /dev/full", run([zorvik] + words, full),
                   (1, MESSAGE + "no space left on device\n"))
        expect(f"{label} >&-",
               run([zorvik] + words, subprocess.DEVNULL, close=[1]),
               (1, MESSAGE + "bad file descriptor\n"))
        writer = broken_pipe()
        expect(f"{label} | (gone), SIGPIPE ignored",
               run([zorvik] + words, writer, ignore_pipe=True),
               (1, MESSAGE + "broken pipe\n"))
        os.close(writer)
        writer = broken_pipe()
        expect(f"{label} | (gone)", run([zorvik] + words, writer),
               (-signal.SIGPIPE, ""))
        os.close(writer)

    # Nothing can be said with standard error closed too, but the status
    # tells; the sub-traces' sockets cannot take descriptor 1.
    status, _ = run([zorvik, "www.glueless.zz."], subprocess.DEVNULL,
                    close=[0, 1, 2])
    expect("0<&- 1>&- 2>&- www.glueless.zz.", status, 1)

    for p in problems:
        print(p)
    if problems:
        sys.exit(1)
    print("outputs: every write error gives status 1")


if __name__ == "__main__":
    main()
