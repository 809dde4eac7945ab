"""The benchmark in the lab's world; bench/run starts this inside lab/world.

usage: world_measure.py ZORVIK REPO_ROOT tools|fidelity|early|lookups

tools: traces ten names of the world with zorvik, dig +trace (from
a.root-servers.net.'s address) and drill -T (with the world's root hints)
while tcpdump captures loopback, and prints per name and tool the wall
time, CPU time, peak RSS, datagrams sent and server addresses asked.

fidelity: traces the same names with zorvik alone and pairs every server
line of its report with its exchange on the wire: the reported RTTs
against the wire's, and the most exchanges in flight at once. bench/run
runs it in a world whose IPv6 addresses are all reachable, so that a
root or gTLD step has all 26 of its addresses in flight.

early: the wall time of an older build ($ZORVIK_BEFORE, one whose steps
each wait for their slowest exchange), of ZORVIK (whose next step starts
as soon as the best reply is certain), of ZORVIK -json, of dig +trace and
of drill -T on the same names, the runs of the five taking turns; and,
from ZORVIK -json, the run's lower bound: the latest end of any exchange
(sent_ns + rtt_ns over every response of every step), which a trace
cannot beat, with the same over the exchanges that got a reply.

lookups: an older build ($ZORVIK_BEFORE) against ZORVIK, taking turns on
the same names while tcpdump captures loopback: per name and build the
wall time, CPU time, datagrams sent, the cold best path time and the
lookup time of each glueless server line (the longest, when a server
appears on several lines), to show what asking every server of every
zone in the address lookups costs and what it changes.
"""

import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402
import pcap_dns  # noqa: E402
import trace_text  # noqa: E402

NAMES = [
    "www.example.com.",  # glue at every step
    "www.example.net.",  # signed, DS in net.
    "static.example.com.",  # CNAME to a CDN name
    "www.fernleaf.com.",  # glueless, at a hosting company in net.
    "www.quillpress.com.",  # two levels of glueless (io., then de.)
    "www.thirteen-example.com.",  # 13 servers
    "www.staleshop.com.",  # two lame servers of three
    "www.example.co.uk.",  # uk. then co.uk., regional servers
    "www.wattleridge.com.au.",  # com.au., glueless
    "www.sakuraya.jp.",  # a regional ccTLD
]
ROOT_A = "198.41.0.4"
RUNS = int(os.environ.get("BENCH_WORLD_RUNS", "5"))
PAUSE = 0.6  # lets a run's late replies (and time-outs) pass before the next


def tools(zorvik: str, hints: str) -> dict:
    return {
        "zorvik": lambda name: [zorvik, "-color=false", name],
        "dig +trace": lambda name: ["/usr/bin/dig", "+trace", f"@{ROOT_A}", name],
        "drill -T": lambda name: ["/usr/bin/drill", "-T", "-r", hints, name],
    }


def answered(run: measure.Run, name: str) -> bool:
    """Whether the run exited 0 and printed an address record for the name
    or for a name its CNAME records lead to."""
    rows = [w for w in (row.split() for row in run.out.splitlines())
            if len(w) >= 5 and w[2] == "IN"]
    names = {name}
    for w in rows:
        if w[3] == "CNAME" and w[0].lower() in names:
            names.add(w[4].lower())
    return run.status == 0 and any(
        w[3] in ("A", "AAAA") and w[0].lower() in names for w in rows)


def run_tools(zorvik: str, work: str, hints: str):
    commands = tools(zorvik, hints)
    for tool in commands:  # warm the page cache
        measure.spawn(commands[tool](NAMES[0]))
    runs = {}
    with measure.Capture(work, "world-tools") as cap:
        for name in NAMES:
            for tool, argv in commands.items():
                for _ in range(RUNS):
                    runs.setdefault((tool, name), []).append(measure.spawn(argv(name)))
                    time.sleep(PAUSE)
    rss = {key: measure.peak_rss_kb(rs[0].argv, work) for key, rs in runs.items()}
    med = measure.median
    print(f"Ten names in the world, {RUNS} runs of each tool per name (medians); "
          f"peak RSS by GNU time, one run; datagrams and server addresses from "
          f"a capture on lo (drops: {cap.dropped}); \"answered\": runs that "
          f"printed an address record and exited 0.\n")
    print("| Name | tool | wall ms | CPU ms | peak RSS MB | datagrams sent | "
          "addresses asked | answered |")
    print("|---|---|---|---|---|---|---|---|")
    totals = {}
    for name in NAMES:
        for tool in commands:
            rs = runs[(tool, name)]
            xs = [measure.within(cap.exchanges, r) for r in rs]
            row = (med([r.wall for r in rs]), med([r.cpu for r in rs]),
                   rss[(tool, name)] / 1024, med([len(x) for x in xs]),
                   med([len({e.server for e in x}) for x in xs]))
            total = totals.setdefault(tool, [0.0] * 5)
            for i, v in enumerate(row):
                total[i] += v
            ok = sum(answered(r, name) for r in rs)
            print(f"| `{name}` | {tool} | {measure.ms(row[0], 1)} | {measure.ms(row[1], 1)} | "
                  f"{row[2]:.1f} | {row[3]:.0f} | {row[4]:.0f} | {ok}/{len(rs)} |")
    for tool, t in totals.items():
        print(f"| **all ten** | {tool} | {measure.ms(t[0], 1)} | {measure.ms(t[1], 1)} | "
              f"{t[2] / len(NAMES):.1f} (mean) | {t[3]:.0f} | {t[4]:.0f} | |")
    print()


def exchange_ends(out: str) -> tuple[float, float, int]:
    """From zorvik -json output: when the last exchange ended and when the
    last one that got a reply ended (seconds since the run's start), and the
    number of responses with an error."""
    last = last_reply = 0.0
    errors = 0
    for line in out.splitlines():
        try:
            obj = json.loads(line)
        except ValueError:
            continue
        if obj.get("type") != "step":
            continue
        for r in obj.get("responses", []):
            end = (r["sent_ns"] + r["rtt_ns"]) / 1e9
            last = max(last, end)
            if r.get("error") is None:
                last_reply = max(last_reply, end)
            else:
                errors += 1
    return last, last_reply, errors


def run_early(zorvik: str, before: str, hints: str):
    commands = {
        "zorvik before": tools(before, hints)["zorvik"],
        "zorvik after": tools(zorvik, hints)["zorvik"],
        "zorvik after -json": lambda name: [zorvik, "-json", name],
        "dig +trace": tools(zorvik, hints)["dig +trace"],
        "drill -T": tools(zorvik, hints)["drill -T"],
    }
    for argv in commands.values():  # warm the page cache
        measure.spawn(argv(NAMES[0]))
    # Process start-up and exit, without a trace: zorvik printing its usage,
    # and /bin/true.
    startup = {}
    for label, argv in (("/bin/true", ["/bin/true"]),
                        ("zorvik -h", [zorvik, "-h"])):
        startup[label] = [measure.spawn(argv).wall for _ in range(RUNS)]
    runs = {}
    for name in NAMES:
        for _ in range(RUNS):  # the tools take turns, so load hits them alike
            for tool, argv in commands.items():
                runs.setdefault((tool, name), []).append(measure.spawn(argv(name)))
                time.sleep(PAUSE)
    med = measure.median

    def cell(values):
        return (f"{measure.ms(med(values), 0)} ({measure.ms(min(values), 0)}–"
                f"{measure.ms(max(values), 0)})")

    print(f"Ten names in the world, {RUNS} runs per name and tool, the tools "
          f"taking turns, {PAUSE} s apart; wall ms, median (min–max). "
          f"\"bound\": the latest end of any exchange (sent_ns + rtt_ns) in "
          f"zorvik after -json's output; \"bound (replies)\": the same over the "
          f"exchanges that got a reply; \"errors\": responses with an error "
          f"(time-outs, unreachable addresses) per run, median; "
          f"\"after/bound\": median wall of zorvik after over the median "
          f"bound; \"-json − bound\": ms by which each zorvik after -json run "
          f"outlived its own bound, median (min–max): process start-up and "
          f"exit, the report. Nonzero exits: "
          + (", ".join(f"{t} {n} {sum(r.status != 0 for r in rs)}"
                       for (t, n), rs in runs.items() if any(r.status for r in rs))
             or "none") + ".\n")
    header = ["Name", *commands, "bound", "bound (replies)", "errors",
              "after/bound", "-json/bound", "-json − bound"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    totals = {key: 0.0 for key in (*commands, "bound", "bound (replies)")}
    for name in NAMES:
        json_runs = runs[("zorvik after -json", name)]
        ends = [exchange_ends(r.out) for r in json_runs]
        outlived = [r.wall - e[0] for r, e in zip(json_runs, ends)]
        bound = [e[0] for e in ends]
        replies = [e[1] for e in ends]
        walls = {tool: [r.wall for r in runs[(tool, name)]] for tool in commands}
        for tool in commands:
            totals[tool] += med(walls[tool])
        totals["bound"] += med(bound)
        totals["bound (replies)"] += med(replies)
        print(f"| `{name}` | " + " | ".join(cell(walls[t]) for t in commands) +
              f" | {cell(bound)} | {cell(replies)} | {med([e[2] for e in ends]):.0f} | "
              f"{med(walls['zorvik after']) / med(bound):.2f} | "
              f"{med(walls['zorvik after -json']) / med(bound):.2f} | {cell(outlived)} |")
    print("| **all ten** (sum of medians) | " +
          " | ".join(measure.ms(totals[t], 0) for t in commands) +
          f" | {measure.ms(totals['bound'], 0)} | {measure.ms(totals['bound (replies)'], 0)} |  | "
          f"{totals['zorvik after'] / totals['bound']:.2f} | "
          f"{totals['zorvik after -json'] / totals['bound']:.2f} | |")
    print()
    print("Start-up and exit without a trace, wall ms over "
          f"{RUNS} runs, median (min–max): " +
          "; ".join(f"`{label}` {cell(v)}" for label, v in startup.items()) + ".")
    print()


def cold_and_lookups(out: str) -> tuple[float, dict]:
    """From a text report: the cold best path time (seconds) and, per
    server whose address a step looked up, its lookup time."""
    trace = trace_text.parse(out)
    lookups = {}
    for line in trace.lines:
        if line.lookup > 0:
            lookups[line.server] = max(lookups.get(line.server, 0), line.lookup)
    return trace.best, lookups


def run_lookups(zorvik: str, before: str, work: str):
    commands = {"before": tools(before, "")["zorvik"],
                "after": tools(zorvik, "")["zorvik"]}
    for argv in commands.values():  # warm the page cache
        measure.spawn(argv(NAMES[0]))
    runs = {}
    with measure.Capture(work, "world-lookups") as cap:
        for name in NAMES:
            for _ in range(RUNS):  # the builds take turns
                for build, argv in commands.items():
                    runs.setdefault((build, name), []).append(
                        measure.spawn(argv(name)))
                    time.sleep(PAUSE)
    med = measure.median
    print(f"Ten names in the world, {RUNS} runs per name and build, the "
          f"builds taking turns (medians); datagrams from a capture on lo "
          f"(drops: {cap.dropped}); \"lookups\": each glueless server's "
          f"lookup time, median over the runs.\n")
    print("| Name | build | wall ms | CPU ms | datagrams sent | cold best "
          "path ms | lookups ms |")
    print("|---|---|---|---|---|---|---|")
    totals = {}
    for name in NAMES:
        for build in commands:
            rs = runs[(build, name)]
            parsed = [cold_and_lookups(r.out) for r in rs]
            servers = sorted({s for _, ls in parsed for s in ls})
            lookups = ", ".join(
                f"{s} {measure.ms(med([ls[s] for _, ls in parsed if s in ls]), 1)}"
                for s in servers) or "—"
            row = (med([r.wall for r in rs]), med([r.cpu for r in rs]),
                   med([len(measure.within(cap.exchanges, r)) for r in rs]),
                   med([c for c, _ in parsed if c is not None] or [0]))
            total = totals.setdefault(build, [0.0] * 4)
            for i, v in enumerate(row):
                total[i] += v
            print(f"| `{name}` | {build} | {measure.ms(row[0], 1)} | "
                  f"{measure.ms(row[1], 1)} | {row[2]:.0f} | "
                  f"{measure.ms(row[3], 1)} | {lookups} |")
    for build, t in totals.items():
        print(f"| **all ten** | {build} | {measure.ms(t[0], 1)} | "
              f"{measure.ms(t[1], 1)} | {t[2]:.0f} | {measure.ms(t[3], 1)} | |")
    print()


def run_fidelity(zorvik: str, work: str):
    argv = tools(zorvik, "")["zorvik"]
    runs = []
    with measure.Capture(work, "world-fidelity") as cap:
        for name in NAMES:
            for _ in range(RUNS):
                runs.append(measure.spawn(argv(name)))
                time.sleep(PAUSE)
    pairs, in_flight, servers, addresses = [], [], set(), set()
    for run in runs:
        trace = trace_text.parse(run.out)
        xs = measure.within(cap.exchanges, run)
        in_flight.append(pcap_dns.peak_in_flight(xs))
        first = {}
        for x in xs:
            first.setdefault((x.query.qname, x.query.qtype, x.server), x)
        for line in trace.lines:
            servers.add(line.server)
            addresses.add(line.addr)
            x = first.get((line.qname, line.qtype, line.addr))
            if x is not None and x.reply is not None and line.size > 0:
                pairs.append((line, x))
    diff = [line.rtt - x.rtt for line, x in pairs]
    absd = [abs(d) for d in diff]
    wire = [x.rtt for _, x in pairs]
    print(f"zorvik's reported RTTs against the wire: {len(runs)} runs "
          f"({RUNS} per name), every IPv6 address reachable; {len(pairs)} server "
          f"lines matched to their exchanges; {len(servers)} servers on "
          f"{len(addresses)} addresses surveyed; up to {max(in_flight)} exchanges "
          f"in flight at once (median run {measure.median(in_flight)}); capture "
          f"drops: {cap.dropped}.\n")
    print("| Measure (ms) | median | p95 | p99 | max | min |")
    print("|---|---|---|---|---|---|")
    for label, values in (("\\|reported RTT − wire RTT\\|", absd),
                          ("reported RTT − wire RTT (signed)", diff),
                          ("wire RTT", wire)):
        print(f"| {label} | {measure.ms(measure.median(values))} | "
              f"{measure.ms(measure.pct(values, 95))} | {measure.ms(measure.pct(values, 99))} | "
              f"{measure.ms(max(values))} | {measure.ms(min(values))} |")
    print()


def main():
    zorvik, repo, part = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    work = tempfile.mkdtemp(prefix="zorvik-bench-world.")
    if part in ("tools", "early"):
        measure.private_mounts(
            measure.zone_hosts([os.path.join(repo, "lab/world-zones")]))
        hints = os.path.join(work, "root.hints")
        measure.write_hints(hints, os.path.join(repo, "lab/world-zones/root.zone"))
        if part == "early":
            run_early(zorvik, os.path.abspath(os.environ["ZORVIK_BEFORE"]), hints)
        else:
            run_tools(zorvik, work, hints)
    elif part == "lookups":
        run_lookups(zorvik, os.path.abspath(os.environ["ZORVIK_BEFORE"]), work)
    else:
        run_fidelity(zorvik, work)


if __name__ == "__main__":
    main()
