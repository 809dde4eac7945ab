"""The waterfall page's size and render time; bench/run page starts this
inside lab/world (MODE world: the ten names of bench/world_measure.py) and
inside lab/run (MODE lab: the lab's hostile wide referral www.fat.lab. and
its widest step www.many.lab.).

usage: page_render.py ZORVIK REPO_ROOT world|lab

For each name: zorvik -json -html traces it once; the page's bytes, the
exchanges the JSON Lines hold (steps, side queries and address lookups) and the bytes per
exchange; then headless Chromium (tests/page/chromium.py) loads the page
RUNS times ($BENCH_PAGE_RUNS, 5) and the median and the slowest time from
the navigation to the load event are printed, with the layout's own share
(the page's performance timing, from the response's end to the load
event's end).
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "page"))
import chromium  # noqa: E402
import world_measure  # noqa: E402

RUNS = int(os.environ.get("BENCH_PAGE_RUNS", "5"))
LAB_NAMES = ["www.fat.lab.", "www.many.lab."]
TIMING = """(() => { const n = performance.getEntriesByType('navigation')[0];
  return n.loadEventEnd - n.responseEnd; })()"""


def exchanges(lines):
    count = 0
    for line in lines.splitlines():
        event = json.loads(line)
        if event.get("type") == "exchange":
            count += 1
        if event.get("type") != "step":
            continue
        count += len(event["responses"])
        count += sum(len(s["responses"]) for s in event.get("side", []))
    return count


def main():
    zorvik, root, mode = sys.argv[1:4]
    names = world_measure.NAMES if mode == "world" else LAB_NAMES
    binary = chromium.find_chromium()
    if binary is None:
        sys.exit("page_render.py: no chromium (scripts/setup installs it)")
    print(f"| name | exchanges | page bytes | bytes per exchange | load median "
          f"(ms) | load slowest (ms) | layout median (ms) |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as tmp, chromium.Browser(binary) as b:
        for n, name in enumerate(names):
            page = os.path.join(tmp, f"{n}.html")
            done = subprocess.run([zorvik, "-json", "-html", page, name],
                                  capture_output=True, cwd=root, timeout=300)
            count = exchanges(done.stdout.decode("utf-8"))
            size = os.path.getsize(page)
            loads, layouts = [], []
            for _ in range(RUNS):
                loads.append(1000 * b.load(page))
                layouts.append(b.evaluate(TIMING))
            print(f"| {name} | {count} | {size} | {size / max(count, 1):.0f} "
                  f"| {statistics.median(loads):.1f} | {max(loads):.1f} "
                  f"| {statistics.median(layouts):.1f} |")


if __name__ == "__main__":
    main()
