#!/usr/bin/env python3
"""world_lookup.py ZORVIK — an address lookup costs the fastest cold path.

In the lab's world, www.fernleaf.com. is served by ns1 and ns2.examplehost.net.,
both delegated without glue. Runs ZORVIK -json on that name and on A and
AAAA ns1.examplehost.net., and checks that the lookup time of every server
line of ns1.examplehost.net. equals the longer of the cold best path times
of its own A and AAAA traces, within the transport's noise (the lookups'
traces run beside each other and beside ns2's, so the world's responder
answers them a little later than a trace of its own). A lookup that
followed whichever server its parent lists first would be about 10 ms
slower. A server that answers late or drops a query only makes a run
slower than its path, so each time is the least of RUNS runs. Run it
inside the world (lab/world).
"""

import json
import subprocess
import sys

HOST = "ns1.examplehost.net."
NAME = "www.fernleaf.com."
RUNS = 4
MS = 1_000_000
# The noise: a millisecond and a half, or a fifth of the path (a lookup that
# followed the first-listed servers is three tenths slower).
SLACK_NS = 1_500_000
SLACK_SHARE = 0.2


def events(zorvik, words):
    run = subprocess.run([zorvik, "-json"] + words, capture_output=True,
                         text=True, timeout=60)
    if run.returncode != 0:
        sys.exit(f"{words}: exit status {run.returncode}: {run.stderr}")
    return [json.loads(line) for line in run.stdout.splitlines()]


def cold(zorvik, qtype):
    result = [e for e in events(zorvik, [qtype, HOST]) if e["type"] == "result"]
    return result[0]["cold_best_path_ns"]


def lookups(zorvik):
    return {r["lookup_ns"] for e in events(zorvik, [NAME])
            if e["type"] == "step" for r in e["responses"]
            if r["server"].lower() == HOST and r["source"] == "lookup"}


def main():
    zorvik = sys.argv[1]
    problems = []
    seen = [lookups(zorvik) for _ in range(RUNS)]
    for times in seen:
        if len(times) != 1:
            problems.append(f"{HOST}'s lookup times in {NAME}: {sorted(times)}")
    lookup = min(min(times) for times in seen if times)
    fastest = max(min(cold(zorvik, qtype) for _ in range(RUNS))
                  for qtype in ("A", "AAAA"))
    if abs(lookup - fastest) > max(SLACK_NS, SLACK_SHARE * fastest):
        problems.append(f"{HOST}: lookup {lookup / MS:.2f} ms in {NAME}, "
                        f"its A and AAAA traces' cold best path "
                        f"{fastest / MS:.2f} ms")
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
