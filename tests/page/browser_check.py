#!/usr/bin/env python3
"""browser_check.py ZORVIK MODE — the waterfall page as a person sees it.

Draws the page of a run (MODE world: www.fernleaf.com. with -dnssec and
-check, inside lab/world; lab: the lab's wide referral www.fat.lab. and
its wide step www.many.lab., inside lab/run) and loads it in headless
Chromium (tests/page/chromium.py; $ZORVIK_CHROMIUM or chromium on PATH).
It checks that the page makes no request but its own file, logs no
console error (a fetch the Content-Security-Policy blocks would be one),
and is not blank: its bars are laid out with a width, its rows with a
height, and its text shows the trace's name. With $ZORVIK_SCREENSHOT the
first page is saved there as a PNG. How long the page takes to render is
measured by bench/page_render.py, not here.

Exits 77 (skipped) when there is no Chromium.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import chromium  # noqa: E402

CASES = {
    "world": [["-dnssec", "-check", "-trust-anchor", "lab/world-trust-anchor",
               "www.fernleaf.com."]],
    "lab": [["www.fat.lab."], ["www.many.lab."]],
}
# What the page shows once laid out: every bar, the widest bar's width, the
# rows' height, and the text.
LAYOUT = """JSON.stringify({
  bars: document.querySelectorAll('rect.bar').length,
  widest: Math.max(0, ...[...document.querySelectorAll('rect.bar')]
      .map(r => r.getBoundingClientRect().width)),
  height: document.body.getBoundingClientRect().height,
  text: document.body.innerText.slice(0, 200)})"""


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        sys.exit(__doc__)
    zorvik, mode = sys.argv[1:]
    binary = chromium.find_chromium()
    if binary is None:
        print("no chromium: set ZORVIK_CHROMIUM or install it (scripts/setup)")
        sys.exit(77)
    import json
    failures = []
    with tempfile.TemporaryDirectory() as tmp, chromium.Browser(binary) as b:
        for n, words in enumerate(CASES[mode]):
            page = os.path.join(tmp, f"{n}.html")
            done = subprocess.run([zorvik, "-html", page] + words, cwd=ROOT,
                                  capture_output=True, timeout=300)
            if not os.path.exists(page):
                failures.append(f"{words}: no page ({done.stderr!r})")
                continue
            b.load(page)
            name = words[-1]
            others = [u for u in b.requests() if not u.startswith("file://")
                      or not u.endswith(page)]
            if others or len(b.requests()) != 1:
                failures.append(f"{name}: requests {b.requests()}")
            if b.errors():
                failures.append(f"{name}: console errors {b.errors()}")
            layout = json.loads(b.evaluate(LAYOUT))
            if layout["bars"] == 0 or layout["widest"] <= 0 or \
                    layout["height"] < 100 or name not in layout["text"]:
                failures.append(f"{name}: blank page {layout}")
            shot = os.environ.get("ZORVIK_SCREENSHOT")
            if shot and n == 0:
                b.screenshot(shot)
    for f in failures:
        print(f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
