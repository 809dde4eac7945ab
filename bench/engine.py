#!/usr/bin/python3
"""engine.py ZORVIK [BEFORE] — the cost of the engine's work in the lab, for
one build or for two side by side (an older build first, as BEFORE).

Inside the lab (bench/run starts it there; by hand:
sudo lab/run bench/engine.py out/release/zorvik [OLD-ZORVIK]) it runs three
traces BENCH_ENGINE_RUNS times each (default 10):
  www.example.zz.  a plain three-step trace, glue everywhere;
  www.wide.zz.     a referral to 200 servers without glue;
  www.void.zz.     a referral to 40 servers without glue whose names the
                   roots deny, so their 80 address sub-traces find nothing;
and prints a Markdown table: medians of wall time and CPU time (wait4),
peak RSS (GNU time), the peak number of threads sampled from /proc about
every millisecond, and the server lines of the report.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import median, ms, peak_rss_kb, spawn  # noqa: E402

NAMES = ("www.example.zz.", "www.wide.zz.", "www.void.zz.")
RUNS = int(os.environ.get("BENCH_ENGINE_RUNS", "10"))
POLL_RUNS = 3


def measure(zorvik: str, name: str, work: str) -> dict:
    argv = [zorvik, "-color=false", name]
    spawn(argv)  # warm the page cache
    runs = [spawn(argv) for _ in range(RUNS)]
    polled = [spawn(argv, poll=True) for _ in range(POLL_RUNS)]
    return {
        "wall": median([r.wall for r in runs]),
        "cpu": median([r.cpu for r in runs]),
        "rss": median([peak_rss_kb(argv, work) for _ in range(POLL_RUNS)]),
        "threads": max(r.peak_threads for r in polled),
        "lines": median([r.out.count(" bytes in ") for r in runs]),
    }


def main():
    builds = [("after", sys.argv[1])]
    if len(sys.argv) > 2:
        builds.insert(0, ("before", sys.argv[2]))
    work = tempfile.mkdtemp(prefix="zorvik-engine.")
    print(f"Engine cost: medians of {RUNS} runs; peak RSS by GNU time and "
          f"peak threads (sampled every ~1 ms) over {POLL_RUNS} runs.\n")
    print("| build | trace | wall ms | CPU ms | peak RSS MB | peak threads "
          "| server lines |")
    print("|---|---|---|---|---|---|---|")
    for name in NAMES:
        for label, zorvik in builds:
            m = measure(os.path.abspath(zorvik), name, work)
            print(f"| {label} | `{name}` | {ms(m['wall'], 1)} | "
                  f"{ms(m['cpu'], 1)} | {m['rss'] / 1024:.1f} | "
                  f"{m['threads']} | {m['lines']:.0f} |")


if __name__ == "__main__":
    main()
