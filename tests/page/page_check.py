#!/usr/bin/env python3
"""page_check.py ZORVIK WATERFALL MODE — the waterfall page (zorvik -html)
drawn as the run's JSON Lines say.

MODE world: traces a few names of the lab's world (run it inside
lab/world), lab: the lab's wide step (inside lab/run), each once with
-json and -html together; hostile: draws with WATERFALL alone (no network)
a stream of hostile names, and one of nested address lookups. For every page it checks, reading it as XML:
  - one bar per exchange of the JSON Lines, steps and side queries alike,
    each in the row of its step, server and address, placed at the
    percentages of the run's span that its sent_ns and rtt_ns give;
  - the rows lit are exactly the best response of each step, and the total
    the page prints is the result's cold_best_path_ns;
  - each step's decision mark, a lookup's steps' too, is at its
    decided_ns;
  - the ending and address family of each row, as its error and address say,
    and a TCP exchange's truncated UDP exchange before it;
  - each address lookup's exchanges drawn as those of the trace are, in
    the group of its sub-trace, which sits under the row of the server and
    step it was for; a lookup's rows lit only where they are its best;
  - nothing to fetch and nothing to run: a Content-Security-Policy of
    default-src 'none', no script, no event handler attribute, no URL;
  - WATERFALL draws the same page, byte for byte, from the saved stream.
"""

import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WORLD_CASES = [
    ["www.fernleaf.com."],
    ["-dnssec", "-check", "-trust-anchor", "lab/world-trust-anchor",
     "www.stale-sigs.org."],
    ["AAAA", "www.quillpress.com."],
    ["www.devtool.io."],
]
# www.odd.lab.'s tc server answers truncated over UDP, in full over TCP.
LAB_CASES = [["www.many.lab."], ["www.fat.lab."], ["www.odd.lab."]]
# Percentages are written with four decimals.
SLACK = 0.0001
ENDINGS = {"": "reply", "i/o timeout": "timeout"}
# Elements a page may hold: no script, no embedded or linked content.
ALLOWED = {"html", "head", "meta", "title", "style", "body", "h1", "p", "b",
           "span", "div", "details", "summary", "svg", "rect", "line",
           "circle", "text"}
failures = []


def fail(message):
    failures.append(message)


def ending(error):
    if error in ENDINGS:
        return ENDINGS[error]
    for prefix, name in (("connect:", "connect"), ("socket:", "connect"),
                         ("read:", "icmp"), ("write:", "icmp"),
                         ("dns:", "malformed")):
        if error.startswith(prefix):
            return name
    return "timeout" if "i/o timeout" in error else "error"


def classes(element):
    return set(element.get("class", "").split())


def walk(element, parents=()):
    """Every element with the chain of its ancestors."""
    yield element, parents
    for child in element:
        yield from walk(child, parents + (element,))


def expected_exchanges(events):
    """(step, side label, server, address, sent, rtt, error, lit) of every
    exchange of the top-level steps."""
    rows = []
    for e in events:
        if e.get("type") != "step":
            continue
        for i, r in enumerate(e["responses"]):
            rows.append((e["step"], "", r["server"], r["address"],
                         r["sent_ns"], r["rtt_ns"], r["error"] or "",
                         e.get("best") == i))
        for side in e.get("side", []):
            label = side["qtype"] + " " + side["name"]
            for r in side["responses"]:
                rows.append((e["step"], label, r["server"], r["address"],
                             r["sent_ns"], r["rtt_ns"], r["error"] or "",
                             False))
    return rows


def percent(value):
    assert value.endswith("%"), value
    return float(value[:-1])


def check_safety(name, root, text):
    csp = [m.get("content") for m in root.iter("meta")
           if m.get("http-equiv") == "Content-Security-Policy"]
    if len(csp) != 1 or not csp[0].startswith("default-src 'none'"):
        fail(f"{name}: Content-Security-Policy {csp}")
    for element, _ in walk(root):
        if element.tag not in ALLOWED:
            fail(f"{name}: element <{element.tag}>")
        for attribute in element.attrib:
            if attribute.lower().startswith("on") or attribute in (
                    "href", "src", "xlink:href", "action", "srcset"):
                fail(f"{name}: attribute {attribute} on <{element.tag}>")
    if "url(" in text or "@import" in text:
        fail(f"{name}: the style fetches")


def drawn_rows(name, root):
    """Every exchange row: (lookup or 0, step, side label, server, address,
    sent, rtt, classes), its bar checked against the page's scale."""
    body = root.find("body")
    start = int(body.get("data-start-ns"))
    span = int(body.get("data-span-ns"))
    drawn = []
    for element in root.iter("div"):
        if "x" not in classes(element):
            continue
        bars = [r for r in element.iter("rect") if "bar" in classes(r)]
        if len(bars) != 1:
            fail(f"{name}: a row with {len(bars)} bars")
            continue
        bar = bars[0]
        sent, rtt = int(bar.get("data-sent-ns")), int(bar.get("data-rtt-ns"))
        if abs(percent(bar.get("x")) - 100 * (sent - start) / span) > SLACK:
            fail(f"{name}: bar at {bar.get('x')} for sent_ns {sent}")
        if abs(percent(bar.get("width")) - 100 * rtt / span) > SLACK:
            fail(f"{name}: bar {bar.get('width')} wide for rtt_ns {rtt}")
        row_classes = classes(element)
        address = element.get("data-address")
        family = "v6" if ":" in address else "v4"
        if family not in row_classes:
            fail(f"{name}: {address} drawn as {row_classes}")
        drawn.append((int(element.get("data-lookup", "0")),
                      int(element.get("data-step")),
                      element.get("data-side", ""), element.get("data-server"),
                      address, sent, rtt, row_classes))
    return drawn


def expected_lookup_exchanges(events):
    return [(e["lookup"], e["step"], "", e["response"]["server"],
             e["response"]["address"], e["response"]["sent_ns"],
             e["response"]["rtt_ns"], e["response"]["error"] or "",
             e["best"]) for e in events if e.get("type") == "exchange"]


def check_rows(name, root, events):
    drawn = drawn_rows(name, root)
    top = [(s, l, n, a, t, r, c) for k, s, l, n, a, t, r, c in drawn
           if k == 0]
    want = expected_exchanges(events)
    got = sorted(row[:6] for row in top)
    if got != sorted(w[:6] for w in want):
        fail(f"{name}: {len(got)} bars drawn for {len(want)} exchanges")
    for w in want:
        match = [row[6] for row in top if row[:6] == w[:6]]
        if not match:
            continue
        if ending(w[6]) not in match[0]:
            fail(f"{name}: {w[2]}({w[3]}) error {w[6]!r} drawn as {match[0]}")
        if ("lit" in match[0]) != w[7] or ("dim" in match[0]) == w[7]:
            fail(f"{name}: {w[2]}({w[3]}) of step {w[0]} lit: {match[0]}")
    # The lookups' exchanges: one bar each, lit only where best.
    inner = [row for row in drawn if row[0] != 0]
    want = expected_lookup_exchanges(events)
    if sorted(row[:7] for row in inner) != sorted(w[:7] for w in want):
        fail(f"{name}: {len(inner)} lookup bars drawn for {len(want)} "
             f"exchanges")
    best = {w[:7] for w in want if w[8]}
    for row in inner:
        if "lit" in row[7] and row[:7] not in best:
            fail(f"{name}: lookup {row[0]}'s {row[3]}({row[4]}) lit but not "
                 f"its step's best")


def check_tcp(name, root, events):
    """A TCP exchange's row says so, and draws the truncated UDP exchange
    before it as its own segment."""
    rows = {}
    for element in root.iter("div"):
        if "x" in classes(element) and not element.get("data-lookup"):
            bar = [r for r in element.iter("rect") if "bar" in classes(r)][0]
            rows[(int(element.get("data-step")), element.get("data-side", ""),
                  element.get("data-server"), element.get("data-address"),
                  int(bar.get("data-sent-ns")))] = element
    for e in events:
        if e.get("type") != "step":
            continue
        for r in e["responses"]:
            row = rows.get((e["step"], "", r["server"], r["address"],
                            r["sent_ns"]))
            if row is None:
                continue
            legs = [(int(u.get("data-sent-ns")), int(u.get("data-rtt-ns")))
                    for u in row.iter("rect") if "udp" in classes(u)]
            truncated = r.get("truncated")
            want = [(truncated["sent_ns"], truncated["rtt_ns"])] \
                if truncated else []
            if legs != want:
                fail(f"{name}: {r['server']}({r['address']}) UDP legs {legs}, "
                     f"want {want}")
            if ("tcp" in classes(row)) != (r.get("transport") == "tcp"):
                fail(f"{name}: {r['server']}({r['address']}) over "
                     f"{r.get('transport')} drawn as {classes(row)}")


def check_marks(name, root, events):
    """Each step's decision mark, a lookup's steps' too, is at its
    decided_ns, keyed (lookup or 0, step)."""
    decided = {}
    for element, parents in walk(root):
        if element.tag == "line" and "decided" in classes(element):
            group = [p for p in parents if p.tag == "details"][-1]
            subs = [p for p in parents if "sub" in classes(p)]
            owner = int(subs[-1].get("data-lookup")) if subs else 0
            key = (owner, int(group.get("data-step")))
            if key in decided:
                fail(f"{name}: two decision marks for {key}")
            decided[key] = int(element.get("data-decided-ns"))
    want = {(0, e["step"]): e["decided_ns"] for e in events
            if e.get("type") == "step"}
    for e in events:
        if e.get("type") in ("exchange", "not_sent"):
            want[(e["lookup"], e["step"])] = e["decided_ns"]
    if decided != want:
        fail(f"{name}: decision marks {decided}, want {want}")
    result = [e for e in events if e.get("type") == "result"]
    totals = [b for b in root.iter("b") if "total" in classes(b)]
    if result:
        if len(totals) != 1 or int(totals[0].get("data-total-ns")) != \
                result[0]["cold_best_path_ns"]:
            fail(f"{name}: total {[t.attrib for t in totals]}, want "
                 f"{result[0]['cold_best_path_ns']}")


def check_lookups(name, root, events):
    """Each lookup group follows a row of the step and server it was for,
    and holds the sub-traces that the JSON Lines say were started there."""
    placed = {}
    for element, parents in walk(root):
        if element.tag != "details" or "lookup" not in classes(element):
            continue
        holder = parents[-1]
        children = list(holder)
        before = children[:children.index(element)]
        rows = [c for c in before if c.tag == "div" and "x" in classes(c)]
        server = element.get("data-server")
        # A server that its step left unasked has no row: its lookup comes
        # after the step's rows.
        step_rows = [c for c in children if c.tag == "div" and
                     "x" in classes(c)]
        unasked = all(r.get("data-server").lower() != server.lower()
                      for r in step_rows)
        if unasked:
            if parents[-1].get("data-step") != element.get("data-step"):
                fail(f"{name}: unasked {server}'s lookup outside its step")
        elif not rows or rows[-1].get("data-server").lower() != \
                server.lower() or \
                rows[-1].get("data-step") != element.get("data-step") or \
                rows[-1].get("data-lookup", "0") != element.get("data-parent"):
            fail(f"{name}: lookup of {server} not under its server's row")
        for sub in element.iter("div"):
            if "sub" in classes(sub):
                placed[int(sub.get("data-lookup"))] = (
                    int(element.get("data-parent")),
                    int(element.get("data-step")), server.lower())
    want = {e["lookup"]: (e["parent"] or 0, e["parent_step"],
                          e["name"].lower())
            for e in events if e.get("type") == "lookup"}
    if placed != want:
        fail(f"{name}: lookups placed at {placed}, want {want}")


def check_page(name, lines, text):
    """The page's root element, or None when it is not well-formed."""
    events = [json.loads(line) for line in lines.splitlines() if line]
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        fail(f"{name}: not well-formed: {e}")
        return None
    check_safety(name, root, text)
    check_rows(name, root, events)
    check_marks(name, root, events)
    check_tcp(name, root, events)
    check_lookups(name, root, events)
    return root


def redraw(waterfall, path):
    return subprocess.run([waterfall, path], capture_output=True, check=True,
                          timeout=120).stdout.decode("utf-8")


def run_cases(zorvik, waterfall, cases):
    with tempfile.TemporaryDirectory() as tmp:
        for n, words in enumerate(cases):
            name = " ".join(words)
            page = os.path.join(tmp, f"{n}.html")
            done = subprocess.run([zorvik, "-json", "-html", page] + words,
                                  capture_output=True, timeout=300, cwd=ROOT)
            if done.returncode not in (0, 3, 4):
                fail(f"{name}: status {done.returncode}: {done.stderr!r}")
                continue
            lines = done.stdout.decode("utf-8")
            with open(page, encoding="utf-8") as f:
                text = f.read()
            check_page(name, lines, text)
            saved = os.path.join(tmp, f"{n}.jsonl")
            with open(saved, "w", encoding="utf-8") as f:
                f.write(lines)
            if redraw(waterfall, saved) != text:
                fail(f"{name}: the page drawn from the saved stream differs")


# Names a hostile network could send, as the JSON Lines carry them.
HOSTILE = [
    "<script>alert(1)</script>.evil.",
    "x\" onmouseover=\"alert(1)\".evil.",
    "a' onclick='alert(1)'.evil.",
    "</style><img src=x>.evil.",
    "&amp;&lt;]]>.evil.",
    "<!--.evil.",
]


def hostile_stream():
    step = {"type": "step", "step": 1, "name": HOSTILE[0], "qtype": "A",
            "zone": HOSTILE[3], "kind": "final", "header": None,
            "responses": [], "best": None, "decided_ns": 5000000,
            "not_sent": [{"count": 3, "reason": HOSTILE[5]}],
            "check": [{"kind": "lame", "zone": HOSTILE[3], "text": HOSTILE[2],
                       "servers": [HOSTILE[1]], "addresses": ["198.51.100.1"],
                       "expected": "", "found": ""}]}
    for i, name in enumerate(HOSTILE):
        step["responses"].append({
            "server": name, "address": "2001:db8::%d" % i if i % 2 else
            "198.51.100.%d" % i, "size": 0, "sent_ns": 1000 * i,
            "rtt_ns": 4000000, "lookup_ns": 0, "source": "glue",
            "error": name, "nsid": None})
    return "\n".join(json.dumps(e) for e in [
        {"type": "start", "schema": 4, "name": HOSTILE[0], "qtype": "A",
         "id": 1, "timeout_ns": 500000000},
        step, {"type": "error", "error": HOSTILE[4]}]) + "\n"


def response(server, address, sent, rtt, lookup=0, error=None):
    return {"server": server, "address": address, "size": 100 if not error
            else 0, "sent_ns": sent, "rtt_ns": rtt, "lookup_ns": lookup,
            "source": "lookup" if lookup else "glue", "error": error,
            "nsid": None}


def lookups_stream():
    """A trace whose second step waits for the lookup of a glueless server,
    whose A trace in turn waits for another: the lookups' events as zorvik
    -json writes them; the step's reply comes over TCP after a truncated
    one."""
    ms = 1000000
    events = [
        {"type": "start", "schema": 4, "name": "www.zz.", "qtype": "A",
         "id": 1, "timeout_ns": 500 * ms},
        {"type": "step", "step": 1, "name": "www.zz.", "qtype": "A",
         "zone": ".", "kind": "delegation", "header": None, "responses": [
             response("a.root.", "198.51.100.1", 0, 10 * ms),
             response("a.root.", "2001:db8::1", 0, 0, error="connect: "
                      "network is unreachable")],
         "best": 0, "decided_ns": 10 * ms, "not_sent": []},
        {"type": "delegation", "zone": "zz.", "servers": []},
        {"type": "lookup", "lookup": 1, "name": "NS1.Host.example.",
         "qtype": "A", "parent": None, "parent_step": 2, "start_ns": 10 * ms},
        {"type": "lookup", "lookup": 2, "name": "NS1.Host.example.",
         "qtype": "AAAA", "parent": None, "parent_step": 2,
         "start_ns": 10 * ms},
        {"type": "exchange", "lookup": 1, "step": 1, "zone": ".",
         "name": "NS1.Host.example.", "qtype": "A", "decided_ns": 18 * ms,
         "best": True,
         "response": response("a.root.", "198.51.100.1", 10 * ms, 8 * ms)},
        {"type": "exchange", "lookup": 2, "step": 1, "zone": ".",
         "name": "NS1.Host.example.", "qtype": "AAAA", "decided_ns": 19 * ms,
         "best": True,
         "response": response("a.root.", "198.51.100.1", 10 * ms, 9 * ms)},
        {"type": "lookup", "lookup": 3, "name": "ns.deeper.", "qtype": "A",
         "parent": 1, "parent_step": 2, "start_ns": 18 * ms},
        {"type": "exchange", "lookup": 3, "step": 1, "zone": ".",
         "name": "ns.deeper.", "qtype": "A", "decided_ns": 23 * ms,
         "best": True,
         "response": response("a.root.", "198.51.100.1", 18 * ms, 5 * ms)},
        {"type": "not_sent", "lookup": 3, "step": 1, "zone": ".",
         "name": "ns.deeper.", "qtype": "A", "decided_ns": 23 * ms,
         "count": 2, "reason": "budget"},
        {"type": "lookup_end", "lookup": 3, "total_ns": 5 * ms,
         "addresses": ["198.51.100.7"], "error": None},
        {"type": "exchange", "lookup": 1, "step": 2, "zone": "example.",
         "name": "NS1.Host.example.", "qtype": "A", "decided_ns": 27 * ms,
         "best": False,
         "response": response("ns.deeper.", "198.51.100.7", 23 * ms, 40 * ms,
                              lookup=5 * ms)},
        {"type": "exchange", "lookup": 1, "step": 2, "zone": "example.",
         "name": "NS1.Host.example.", "qtype": "A", "decided_ns": 27 * ms,
         "best": True,
         "response": response("ns.deeper.", "198.51.100.7", 23 * ms, 4 * ms,
                              lookup=5 * ms)},
        {"type": "lookup_end", "lookup": 1, "total_ns": 17 * ms,
         "addresses": ["198.51.100.9"], "error": None},
        {"type": "lookup_end", "lookup": 2, "total_ns": 9 * ms,
         "addresses": [], "error": None},
        {"type": "step", "step": 2, "name": "www.zz.", "qtype": "A",
         "zone": "zz.", "kind": "final", "header": {"status": "NOERROR"},
         "responses": [dict(
             response("ns1.host.example.", "198.51.100.9", 29 * ms, 3 * ms,
                      lookup=17 * ms), transport="tcp", connect_ns=ms,
             truncated={"transport": "udp", "size": 42, "sent_ns": 27 * ms,
                        "rtt_ns": 2 * ms})],
         "best": 0, "decided_ns": 32 * ms, "not_sent": []},
        # The truncated UDP exchange counts: 10 + 17 + 2 + 3 ms.
        {"type": "result", "cold_best_path_ns": 32 * ms, "answer": []},
    ]
    return "\n".join(json.dumps(e) for e in events) + "\n"


def run_lookups(waterfall):
    lines = lookups_stream()
    with tempfile.TemporaryDirectory() as tmp:
        saved = os.path.join(tmp, "lookups.jsonl")
        with open(saved, "w", encoding="utf-8") as f:
            f.write(lines)
        text = redraw(waterfall, saved)
    root = check_page("lookups", lines, text)
    if root is None:
        return
    # The lookup of the step's best server that took longest is lit, and
    # the one below it; the shorter AAAA trace is not.
    lit = sorted(int(d.get("data-lookup")) for d in root.iter("div")
                 if "x" in classes(d) and "lit" in classes(d)
                 and d.get("data-lookup"))
    if lit != [1, 1, 3]:
        fail(f"lookups: lit rows of lookups {lit}, want [1, 1, 3]")


def run_hostile(waterfall):
    lines = hostile_stream()
    with tempfile.TemporaryDirectory() as tmp:
        saved = os.path.join(tmp, "hostile.jsonl")
        with open(saved, "w", encoding="utf-8") as f:
            f.write(lines)
        text = redraw(waterfall, saved)
    root = check_page("hostile", lines, text)
    if root is None:
        return
    servers = [d.get("data-server") for d in root.iter("div")
               if "x" in classes(d)]
    if servers != HOSTILE:
        fail(f"hostile: the rows' servers read back as {servers}")
    labels = "".join(root.itertext())
    for name in HOSTILE:
        if name not in labels:
            fail(f"hostile: {name!r} is not shown as text")
    styles = list(root.iter("style"))
    if len(styles) != 1 or "evil" in (styles[0].text or ""):
        fail("hostile: a name reached the style element")


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("world", "lab", "hostile"):
        sys.exit(__doc__)
    zorvik, waterfall, mode = sys.argv[1:]
    if mode == "hostile":
        run_hostile(waterfall)
        run_lookups(waterfall)
    else:
        run_cases(zorvik, waterfall, WORLD_CASES if mode == "world" else
                  LAB_CASES)
    for f in failures:
        print(f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
