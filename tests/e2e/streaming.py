#!/usr/bin/env python3
"""streaming.py ZORVIK — each step's report reaches a pipe while the trace
goes on.

Traces www.gate.lab., whose last server (the fault responder's gated
server) answers only after this script has read the report of the step
before it from zorvik's standard output, a pipe. A tool that held its
output back until the end would leave the gate shut: the last step would
time out, and the trace fail. Run it inside the lab (lab/run).
"""

import os
import subprocess
import sys

LISTING = "gate.lab. 3600 NS ns.gate.lab. (glue: 203.0.113.81)"
ANSWER = "www.gate.lab.\t300\tIN\tA\t203.0.113.181"


def main():
    zorvik = sys.argv[1]
    gate = os.path.join(os.environ["ZORVIK_LAB_DIR"], "gate")
    proc = subprocess.Popen([zorvik, "-color=false", "www.gate.lab."],
                            stdout=subprocess.PIPE, text=True)
    seen = []
    for line in proc.stdout:
        seen.append(line.rstrip("\n"))
        if seen[-1] == LISTING:
            break
    else:
        proc.wait()
        sys.exit("streaming: the listing of gate.lab. never came:\n" +
                 "\n".join(seen))
    # The report of step 2 is in; only now may step 3 be answered.
    open(gate, "w").close()
    rest = proc.stdout.read()
    status = proc.wait()
    lines = rest.split("\n")
    step3 = [l for l in lines if l.startswith("  - ") and "ns.gate.lab." in l]
    problems = []
    if status != 0:
        problems.append(f"exit status {status}")
    if len(step3) != 1 or ": " in step3[0].split(")", 1)[1]:
        problems.append(f"the gated server's line: {step3}")
    if ANSWER not in lines:
        problems.append("no answer record")
    if problems:
        sys.exit("streaming: " + "; ".join(problems) + "\n" +
                 "\n".join(seen) + "\n" + rest)
    print("streaming: step 2's report was on the pipe before step 3 was answered")


if __name__ == "__main__":
    main()
