#!/usr/bin/env python3
"""json_lines.py ZORVIK — the -json output matches the text report.

For each lab case below, runs ZORVIK once with -json (colours left on: they
must have no effect) and once with -color=false, parses every JSON line,
and checks it against the text report of the same case: the same steps,
step headers, servers, addresses, sizes, lookup sources, errors and NSIDs,
each response's transport and the truncated UDP exchange before a TCP one,
the same delegation listings, CNAME notices, answer records and error
line, with times within the lab's jitter; and that the address lookups'
own events account for every lookup time the steps show. It also checks
that -timeout
50ms makes the slow servers of delay.lab. time out at about 50 ms, in both
outputs. Run it inside the lab (lab/run).

Times come from two runs, so a loaded machine can set them apart: a case
whose only differences are times is run again, up to ATTEMPTS times.
"""

import json
import re
import subprocess
import sys

CASES = [
    ["www.example.zz."],
    ["-nsid", "-6", "www.example.zz."],
    ["alias.example.zz."],
    ["www.glueless.zz."],
    ["back.glueless.zz."],
    ["www.delay.lab."],
    ["www.odd.lab."],
    ["ctl.types.lab."],
    ["TXT", "rr.types.lab."],
    ["www.dead.zz."],
    ["-4", "nosuch.example.zz."],
]
SCHEMA = 4
ATTEMPTS = 3
# Two runs of one case differ by the lab's jitter; the delayed servers
# answer 50 ms apart, so this still tells them apart.
JITTER_NS = 25_000_000
MS = 1_000_000

STEP = re.compile(r"^(\d+) - query (\S+) (.*?)(?:: opcode: (\S*), status: "
                  r"(\S*), id: (\d+), flags:((?: \w+)*);)?$")
SERVER = re.compile(r"^  - (\d+) bytes in (-?[\d.]+)ms \+ (0ms \(from glue\)|"
                    r"0ms \(from cache\)|[\d.]+ms) lookup on (.*?)"
                    r"\(([0-9a-fA-F:.]+)\)(?: over tcp \(connect ([\d.]+)ms\))?"
                    r"(?: nsid: ((?:\\.|[^\\])+?))?(?:: (.*))?$")
# The TCP exchange below a server line whose UDP reply came truncated.
TCP = re.compile(r"^    tcp: (\d+) bytes in ([\d.]+)ms \(connect ([\d.]+)ms\)"
                 r"(?: nsid: ((?:\\.|[^\\])+?))?(?:: (.*))?$")
LISTING = re.compile(r"^(\S+) (\d+) NS (\S+) \((?:glue: (\S+)|no glue)\)$")
CNAME = re.compile(r"^~ following CNAME (\S+) -> (\S+)$")
COLD = re.compile(r"^;; Cold best path time: (\S+)$")
ERROR = re.compile(r"^\*\*\* error: (.*)$")
# The local port of an error text differs between runs.
PORT = re.compile(r"((?:udp|tcp) \S+):\d+->")
UNITS = {"ns": 1, "µs": 1000, "us": 1000, "ms": MS, "s": 1000 * MS,
         "m": 60_000 * MS, "h": 3_600_000 * MS}


def duration_ns(text):
    total = 0
    for number, unit in re.findall(r"([\d.]+)(ns|µs|us|ms|s|m|h)", text):
        total += float(number) * UNITS[unit]
    return int(total)


def run(zorvik, words):
    done = subprocess.run([zorvik] + words, capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode("utf-8", "backslashreplace")


def parse_text(text):
    """The text report as a list of events shaped like the JSON ones."""
    events, step = [], None
    for line in text.split("\n"):
        if m := STEP.match(line):
            step = {"type": "step", "step": int(m[1]), "qtype": m[2],
                    "name": m[3], "responses": [], "answer": []}
            if m[4] is not None:
                step["header"] = {"id": int(m[6]), "opcode": m[4],
                                  "status": m[5], "flags": m[7].split()}
            else:
                step["header"] = None
            events.append(step)
        elif m := SERVER.match(line):
            lookup = m[3]
            source = ("glue" if "glue" in lookup else
                      "cache" if "cache" in lookup else "lookup")
            step["responses"].append({
                "size": int(m[1]), "rtt_ns": int(float(m[2]) * MS),
                "source": source, "lookup_ns": duration_ns(lookup),
                "server": m[4], "address": m[5], "nsid": m[7],
                "error": m[8], "transport": "tcp" if m[6] else "udp",
                "connect_ns": int(float(m[6]) * MS) if m[6] else None,
                "truncated": None})
        elif m := TCP.match(line):
            r = step["responses"][-1]
            r["truncated"] = {"size": r["size"], "rtt_ns": r["rtt_ns"]}
            r.update({"size": int(m[1]), "rtt_ns": int(float(m[2]) * MS),
                      "transport": "tcp", "connect_ns": int(float(m[3]) * MS),
                      "nsid": m[4], "error": m[5]})
        elif m := LISTING.match(line):
            if events[-1]["type"] != "delegation":
                events.append({"type": "delegation", "zone": m[1],
                               "servers": []})
            events[-1]["servers"].append({
                "name": m[3], "ttl": int(m[2]),
                "glue": m[4].split(",") if m[4] else []})
        elif m := CNAME.match(line):
            events.append({"type": "cname", "alias": m[1], "target": m[2]})
        elif m := COLD.match(line):
            events.append({"type": "result",
                           "cold_best_path_ns": duration_ns(m[1]),
                           "answer": []})
        elif m := ERROR.match(line):
            events.append({"type": "error", "error": m[1]})
        elif "\t" in line:
            # An answer record: of the result, or of a CNAME step.
            target = events[-1]
            target["answer"].append(line)
    return events


def close(a, b):
    return abs(a - b) <= JITTER_NS


def compare_step(got, want, where, problems, late):
    for key in ("step", "qtype", "name"):
        if got[key] != want[key]:
            problems.append(f"{where}: {key} {got[key]!r}, text {want[key]!r}")
    header = dict(got["header"]) if got["header"] else None
    want_header = dict(want["header"]) if want["header"] else None
    for h in (header, want_header):
        if h:
            h.pop("id")  # each run draws its own
    if header != want_header:
        problems.append(f"{where}: header {header}, text {want_header}")
    answer = [r["text"] for r in got.get("answer", [])]
    if answer != want["answer"]:
        problems.append(f"{where}: CNAME answer {answer}, text {want['answer']}")

    def key(r):
        return (r["server"], r["address"])

    text_by_key = {key(r): r for r in want["responses"]}
    if sorted(map(key, got["responses"])) != sorted(text_by_key):
        problems.append(f"{where}: servers {sorted(map(key, got['responses']))}"
                        f", text {sorted(text_by_key)}")
        return
    for r in got["responses"]:
        t = text_by_key[key(r)]
        error = PORT.sub(r"\1:#->", r["error"]) if r["error"] else None
        truncated = r["truncated"]
        for field, value in (("size", r["size"]), ("source", r["source"]),
                             ("nsid", r["nsid"]), ("error", error),
                             ("transport", r["transport"]),
                             ("truncated size",
                              truncated and truncated["size"])):
            want = (t["truncated"] and t["truncated"]["size"]
                    if field == "truncated size" else t[field])
            if value != want:
                problems.append(f"{where} {key(r)}: {field} {value!r}, "
                                f"text {want!r}")
        if (r["connect_ns"] is None) != (t["connect_ns"] is None):
            problems.append(f"{where} {key(r)}: connect_ns {r['connect_ns']}, "
                            f"text {t['connect_ns']}")
        times = [(field, r[field], t[field])
                 for field in ("rtt_ns", "lookup_ns", "connect_ns")
                 if r[field] is not None and t[field] is not None and
                 not (r["source"] == "glue" and field == "lookup_ns")]
        if truncated and t["truncated"]:
            times.append(("truncated rtt_ns", truncated["rtt_ns"],
                          t["truncated"]["rtt_ns"]))
        for field, value, want in times:
            if not close(value, want):
                late.append(f"{where} {key(r)}: {field} {value}, text {want}")


def compare(events, text_events, label):
    """Two lists of problems: differences other than times, and times that
    differ by more than the jitter."""
    problems, late = [], []
    if len(events) != len(text_events):
        problems.append(f"{label}: {len(events)} events after the first, "
                        f"text {len(text_events)}: "
                        f"{[e['type'] for e in events]} / "
                        f"{[e['type'] for e in text_events]}")
        return problems, late
    for got, want in zip(events, text_events):
        where = f"{label} {got['type']} {got.get('step', '')}"
        if got["type"] != want["type"]:
            problems.append(f"{where}: text has {want['type']}")
        elif got["type"] == "step":
            compare_step(got, want, where, problems, late)
        elif got["type"] == "result":
            answer = [r["text"] for r in got["answer"]]
            if answer != want["answer"]:
                problems.append(f"{where}: answer {answer}, text {want['answer']}")
            for r in got["answer"]:
                parts = [r["name"], str(r["ttl"]), r["class"], r["type"],
                         r["rdata"]]
                if "\t".join(parts) != r["text"]:
                    problems.append(f"{where}: fields {parts} vs {r['text']!r}")
            if not close(got["cold_best_path_ns"], want["cold_best_path_ns"]):
                late.append(f"{where}: cold {got['cold_best_path_ns']}, "
                                f"text {want['cold_best_path_ns']}")
        elif got["type"] == "error":
            if PORT.sub(r"\1:#->", got["error"]) != PORT.sub(r"\1:#->",
                                                              want["error"]):
                problems.append(f"{where}: {got['error']!r}, "
                                f"text {want['error']!r}")
        elif got != want:
            problems.append(f"{where}: {got}, text {want}")
    return problems, late


def parse_json(out, label, problems):
    """Every line parsed; the start line checked and dropped."""
    if "\x1b" in out:
        problems.append(f"{label}: an escape sequence in the JSON output")
    lines = out.split("\n")
    if lines[-1] != "":
        problems.append(f"{label}: the output does not end with a line break")
    events = []
    for number, line in enumerate(lines[:-1], 1):
        try:
            events.append(json.loads(line))
        except ValueError as e:
            problems.append(f"{label} line {number}: not JSON ({e}): {line!r}")
            return []
    if not events or events[0].get("type") != "start" or \
            events[0].get("schema") != SCHEMA:
        problems.append(f"{label}: the first line is not the start line")
        return []
    ids = {events[0]["id"]} | {e["header"]["id"] for e in events
                               if e["type"] == "step" and e["header"]}
    if len(ids) != 1:
        problems.append(f"{label}: several IDs {sorted(ids)}")
    return events[1:]


LOOKUP_EVENTS = ("lookup", "exchange", "not_sent", "lookup_end")


def check_lookups(events, label, problems):
    """The address lookups' events rebuild the lookups that the steps
    count: each refers to a lookup started before it (and a lookup to its
    parent), each step's best exchange is one, its lines agree on when it
    was decided, not before its best reply came, and the lookup time of every
    server line whose address was looked up is the longest total of the
    lookup's traces for that step."""
    started, totals = {}, {}
    for e in events:
        if e["type"] not in LOOKUP_EVENTS:
            continue
        if e["type"] == "lookup":
            if e["parent"] is not None and e["parent"] not in started:
                problems.append(f"{label}: lookup {e['lookup']} of an "
                                f"unknown parent {e['parent']}")
            started[e["lookup"]] = e
        elif e["lookup"] not in started:
            problems.append(f"{label}: {e['type']} of lookup {e['lookup']} "
                            f"before it started")
        elif e["type"] == "lookup_end":
            totals[e["lookup"]] = e["total_ns"]
    steps, decided = {}, {}
    for e in events:
        if e["type"] in ("exchange", "not_sent"):
            decided.setdefault((e["lookup"], e["step"]), set()).add(
                e["decided_ns"])
        if e["type"] == "exchange":
            steps.setdefault((e["lookup"], e["step"]), []).append(e["best"])
            r = e["response"]
            if e["best"] and r["sent_ns"] + r["rtt_ns"] > e["decided_ns"]:
                problems.append(f"{label}: lookup {e['lookup']} step "
                                f"{e['step']} decided at {e['decided_ns']}, "
                                f"before its best reply came")
    for (lookup, step), best in steps.items():
        if best.count(True) > 1:
            problems.append(f"{label}: lookup {lookup} step {step}: "
                            f"{best.count(True)} best exchanges")
    for (lookup, step), moments in decided.items():
        if len(moments) != 1:
            problems.append(f"{label}: lookup {lookup} step {step} decided "
                            f"at {sorted(moments)}")
    for e in events:
        if e["type"] != "step":
            continue
        for r in e["responses"]:
            if r["source"] != "lookup":
                continue
            mine = [totals.get(i) for i, l in started.items()
                    if l["parent"] is None and l["parent_step"] == e["step"]
                    and l["name"].lower() == r["server"].lower()]
            if not mine or None in mine or max(mine) != r["lookup_ns"]:
                problems.append(f"{label} step {e['step']} {r['server']}: "
                                f"lookup {r['lookup_ns']}, its traces {mine}")


def check_case(zorvik, words):
    label = " ".join(words)
    for _ in range(ATTEMPTS):
        problems = []
        status, out = run(zorvik, ["-json"] + words)
        text_status, text = run(zorvik, ["-color=false"] + words)
        if status != text_status:
            problems.append(f"{label}: status {status}, text {text_status}")
        events = parse_json(out, label, problems)
        late = []
        if events:
            check_lookups(events, label, problems)
            events = [e for e in events if e["type"] not in LOOKUP_EVENTS]
            different, late = compare(events, parse_text(text), label)
            problems += different
        if problems or not late:
            break
    return problems + late


# delay.lab.'s servers that answer after 110, 160 and 210 ms.
SLOW = {"d1.delay.lab.", "d3.delay.lab.", "d5.delay.lab."}


def check_timeout(zorvik):
    """-timeout 50ms: the slow servers time out at about 50 ms. On a loaded
    machine the lab's own servers may be slower than 50 ms too, so a run
    that did not get as far as delay.lab.'s servers is tried again."""
    words = ["-timeout", "50ms", "www.delay.lab."]
    label = " ".join(words)
    for _ in range(ATTEMPTS):
        problems = []
        _, out = run(zorvik, ["-json"] + words)
        _, text = run(zorvik, ["-color=false"] + words)
        from_json = [r for e in parse_json(out, label, problems)
                     if e["type"] == "step" for r in e["responses"]
                     if r["server"] in SLOW]
        from_text = [r for e in parse_text(text) if e["type"] == "step"
                     for r in e["responses"] if r["server"] in SLOW]
        reached = True
        for output, responses in (("json", from_json), ("text", from_text)):
            if sorted(r["server"] for r in responses) != sorted(SLOW):
                reached = False
                problems.append(f"{label} ({output}): the slow servers' "
                                f"lines: {responses}")
            for r in responses:
                if r["error"] != "i/o timeout" or \
                        not 50 * MS <= r["rtt_ns"] < 50 * MS + JITTER_NS:
                    problems.append(f"{label} ({output}): {r['server']}: "
                                    f"{r['error']} after {r['rtt_ns']} ns")
        if reached:
            break
    return problems


def main():
    zorvik = sys.argv[1]
    problems = []
    for words in CASES:
        problems += check_case(zorvik, words)
    problems += check_timeout(zorvik)
    for p in problems:
        print(p)
    if problems:
        sys.exit(1)
    print(f"json: {len(CASES)} cases match their text reports; -timeout ok")


if __name__ == "__main__":
    main()
