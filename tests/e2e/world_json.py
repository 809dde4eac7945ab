#!/usr/bin/env python3
"""world_json.py ZORVIK CASE — the -json run of a world case with -dnssec or
-check, or one that asks over TCP, agrees with its text report.

Runs the case of tests/e2e/world_cases.txt (from the repository's root, as
world_check.py does) once with -json, in a fresh world as the case's
expected output (tests/e2e/world_cases/CASE.out, which world_check.py
compares with the text run) was written, and checks that it exits with the
case's status, that the start line has schema 4, and that the JSON lines
say what that text says: the same steps,
each with the same server lines (side queries included), the size,
transport and truncated UDP exchange of each and its DNSSEC verdict, the same step verdict (link line) and findings, and the
same run verdict and check summary, one for each flag. The JSON fields are
turned into the text's words to compare them: a finding's severity is its
line's prefix. The fields that the text line lacks must agree with the
step: a step verdict's zone is the one whose keys it asked for; a
finding's zone is the one whose NS set it asked for, and its servers and
addresses are in its text; the run's counts of findings and notes are
those of its steps' severities.
Run it inside the world (lab/world).
"""

import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check  # noqa: E402
import world_check  # noqa: E402

SCHEMA = 4
# A finding's line by its severity.
PREFIX = {"fault": check.FINDING, "note": check.NOTE}
STEP = re.compile(r"^(\d+) - query (\S+) (\S+)")
# A server line: its side query's label, size, server, address, whether it
# went over TCP alone, and the verdict in brackets after the address (and
# NSID), if any. After a truncated UDP reply, the TCP line below has the
# whole reply's size and the verdict.
SERVER = re.compile(r"^  - (?:(\S+ \S+): )?(\d+) bytes in .* lookup on "
                    r"(\S+?)\(([0-9a-fA-F:.]+)\)( over tcp \(connect [\d.]+ms\))?"
                    r"(?: nsid: \S+)?(?: \[([^\]]*)\])?(?:: .*)?$")
TCP = re.compile(r"^    tcp: (\d+) bytes in [\d.]+ms \(connect [\d.]+ms\)"
                 r"(?: nsid: \S+)?(?: \[([^\]]*)\])?(?:: .*)?$")
LINK = re.compile(r"^  \+ (dnssec .*)$")
RUN = re.compile(r"^;; (DNSSEC|Check): .*$")


def run(zorvik, words):
    done = subprocess.run([zorvik] + words, capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode("utf-8", "backslashreplace")


def text_facts(text):
    """What the text report says: per step, (number, qtype, name), its
    sorted server lines, link lines and findings; then the run's lines."""
    steps, run_lines = [], []
    for line in text.split("\n"):
        if m := STEP.match(line):
            steps.append({"step": (int(m[1]), m[2], m[3].rstrip(":")),
                          "servers": [], "links": [], "findings": []})
        elif m := SERVER.match(line):
            transport = "tcp" if m[5] else "udp"
            steps[-1]["servers"].append(
                (m[1], m[3], m[4], m[6], int(m[2]), transport, None))
        elif m := TCP.match(line):
            label, server, address, _, size, _, _ = steps[-1]["servers"][-1]
            steps[-1]["servers"][-1] = (label, server, address, m[2],
                                        int(m[1]), "tcp", size)
        elif m := LINK.match(line):
            steps[-1]["links"].append(m[1])
        elif line.startswith(tuple(PREFIX.values())):
            steps[-1]["findings"].append(line)
        elif RUN.match(line):
            run_lines.append(line)
    for step in steps:
        step["servers"].sort(key=str)
    return steps, run_lines


def reason(verdict):
    return f"{verdict['reason']} (EDE {verdict['ede']})"


def with_reason(text, verdict):
    return text + f": {reason(verdict)}" if "ede" in verdict else text


def verdict_text(response):
    verdict = response.get("dnssec")
    return with_reason(verdict["security"], verdict) if verdict else None


def server_facts(label, r):
    """A response's server line as the text gives it: the truncated UDP
    reply's size, if any, is that of the line before the TCP line."""
    truncated = r["truncated"]
    return (label, r["server"], r["address"], verdict_text(r), r["size"],
            r["transport"], truncated["size"] if truncated else None)


def transport_problems(event):
    """A response over TCP has its connection's time, one over UDP none;
    the truncated exchange before a TCP one went over UDP, with TC set."""
    problems = []
    responses = list(event["responses"])
    for side in event.get("side", []):
        responses += side["responses"]
    for r in responses:
        where = f"{r['server']}({r['address']})"
        if (r["transport"] == "tcp") != (r["connect_ns"] is not None):
            problems.append(f"{where}: transport {r['transport']}, "
                            f"connect_ns {r['connect_ns']}")
        t = r["truncated"]
        if t and (r["transport"] != "tcp" or t["transport"] != "udp" or
                  "tc" not in t["flags"]):
            problems.append(f"{where}: truncated {t} before "
                            f"{r['transport']}")
    return problems


def structure_problems(event):
    """What the JSON fields of a step say that the text does not show on
    the same line: the zone of its verdict is the one whose keys it asked
    for, and each finding's zone, servers and addresses are those its text
    and the step's side queries name."""
    problems = []
    # The first side query of a type is the step's own; a DS and DNSKEY
    # pair after it asks for a zone between the step's and the name.
    asked = {}
    for side in event.get("side", []):
        asked.setdefault(side["qtype"], side["name"])
    if "dnssec" in event and "DNSKEY" in asked and \
            event["dnssec"]["zone"] != asked["DNSKEY"]:
        problems.append(f"dnssec zone {event['dnssec']['zone']}, keys of "
                        f"{asked['DNSKEY']}")
    for f in event.get("check", []):
        if f["zone"] != asked.get("NS"):
            problems.append(f"finding zone {f['zone']}, "
                            f"NS of {asked.get('NS')}")
        missing = [x for x in f["servers"] + f["addresses"]
                   if x not in f["text"]]
        if not f["kind"] or missing:
            problems.append(f"finding {f['kind']!r} {f['text']!r} "
                            f"lacks {missing}")
        if f["severity"] not in PREFIX:
            problems.append(f"finding {f['text']!r} of severity "
                            f"{f['severity']!r}")
    return problems


def json_step(event):
    servers = [server_facts(None, r) for r in event["responses"]]
    for side in event.get("side", []):
        label = f"{side['qtype']} {side['name']}"
        servers += [server_facts(label, r) for r in side["responses"]]
    links = []
    if "dnssec" in event:
        d = event["dnssec"]
        links.append(with_reason(f"dnssec {d['security']}: {d['link']}", d))
    return {"step": (event["step"], event["qtype"], event["name"]),
            "servers": sorted(servers, key=str), "links": links,
            "findings": [PREFIX.get(f["severity"], "? ") + f["text"]
                         for f in event.get("check", [])]}


def count(n, noun):
    return f"{n} {noun}" + ("" if n == 1 else "s")


def json_run_lines(result):
    lines = []
    if "dnssec" in result:
        d = result["dnssec"]
        line = f";; DNSSEC: {d['security']}"
        if d["security"] == "insecure" and "proof" in d:
            line += f" at {d['zone']}: {d['proof']}"
        elif d["security"] == "insecure":
            line += f" from {d['zone']} down"
        elif d["security"] == "bogus":
            line += ",".join(
                f" at {z['zone']}: {z['bogus_servers']} of {z['servers']} "
                f"servers" + (f" ({reason(z)})" if "ede" in z else "")
                for z in d["zones"])
            first = d["zones"][0]
            if (d["zone"], d["bogus_servers"], d["servers"]) != (
                    first["zone"], first["bogus_servers"], first["servers"]):
                line += " (zone and counts differ from the first of zones)"
            f = d["fastest"]
            line += f"; fastest: {f['security']}"
            if f["security"] == "insecure":
                line += f" from {f['zone']} down"
            elif f["security"] != "secure" and "zone" in f:
                line += f" at {f['zone']}"
        elif d["security"] == "indeterminate" and "zone" in d:
            line += f" at {d['zone']}: its CNAME is not checked"
        lines.append(line)
    if "check" in result:
        c = result["check"]
        findings = count(c["findings"], "finding")
        line = ";; Check: " + (
            "no findings" if c["findings"] == 0 else
            f"{findings} in {count(c['zones'], 'zone')}")
        if c["notes"]:
            line += ", " + count(c["notes"], "note")
        lines.append(line)
    return lines


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: world_json.py ZORVIK CASE")
    zorvik, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.chdir(world_check.ROOT)
    status, words = world_check.read_case(name)
    # The world is fresh, as it was for the expected output: a dropping
    # server drops the same queries (a second run would see others).
    json_status, out = run(zorvik, ["-json"] + words)
    with open(os.path.join(world_check.HERE, "world_cases", name + ".out"),
              encoding="utf-8") as f:
        text = re.sub(r"\\e\[\d+m", "", f.read())
    problems = []
    if json_status != status:
        problems.append(f"status {json_status} with -json, want {status}")
    events = [json.loads(line) for line in out.splitlines()]
    if not events or events[0].get("type") != "start" or \
            events[0].get("schema") != SCHEMA:
        problems.append(f"start line {events[:1]}, want schema {SCHEMA}")
    steps = [json_step(e) for e in events if e["type"] == "step"]
    results = [e for e in events if e["type"] == "result"]
    want_steps, want_run = text_facts(text)
    if len(steps) != len(want_steps):
        problems.append(f"{len(steps)} steps, text {len(want_steps)}")
    for event in events:
        if event["type"] == "step":
            problems += [f"step {event['step']}: {p}"
                         for p in structure_problems(event) +
                         transport_problems(event)]
    for got, want in zip(steps, want_steps):
        for key in ("step", "servers", "links", "findings"):
            if got[key] != want[key]:
                problems.append(f"step {want['step']}: {key} {got[key]}, "
                                f"text {want[key]}")
    judges = [judge for flag, judge in
              (("-dnssec", "DNSSEC"), ("-check", "Check")) if flag in words]
    if [RUN.match(line)[1] for line in want_run] != judges:
        problems.append(f"text's run lines {want_run}, want one of {judges}")
    if len(results) == 1 and "check" in results[0]:
        severities = [f["severity"] for e in events if e["type"] == "step"
                      for f in e.get("check", [])]
        c = results[0]["check"]
        if (c["findings"], c["notes"]) != (severities.count("fault"),
                                           severities.count("note")):
            problems.append(f"run counts {c}, steps' severities "
                            f"{severities}")
    # A run that fails ends with its error instead of a result.
    errors = [f"*** error: {e['error']}" for e in events
              if e["type"] == "error"]
    want_errors = [line for line in text.split("\n")
                   if line.startswith("*** error: ")]
    if errors != want_errors:
        problems.append(f"errors {errors}, text {want_errors}")
    if not want_errors:
        got_run = json_run_lines(results[0]) if len(results) == 1 else None
        if got_run != want_run:
            problems.append(f"run {got_run}, text {want_run}")
    for problem in problems:
        print(f"{name}: {problem}")
    if problems:
        sys.exit(1)
    print(f"{name}: -json agrees with the text")


if __name__ == "__main__":
    main()
