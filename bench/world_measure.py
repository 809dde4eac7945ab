"""The benchmark in the lab's world; bench/run starts this inside lab/world.

usage: world_measure.py ZORVIK REPO_ROOT tools|fidelity

tools: traces ten names of the world with zorvik, dig +trace (from
a.root-servers.net.'s address) and drill -T (with the world's root hints)
while tcpdump captures loopback, and prints per name and tool the wall
time, CPU time, peak RSS, datagrams sent and server addresses asked.

fidelity: traces the same names with zorvik alone and pairs every server
line of its report with its exchange on the wire: the reported RTTs
against the wire's, and the most exchanges in flight at once. bench/run
runs it in a world whose IPv6 addresses are all reachable, so that a
root or gTLD step has all 26 of its addresses in flight.
"""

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
    if part == "tools":
        measure.private_mounts(
            measure.zone_hosts([os.path.join(repo, "lab/world-zones")]))
        hints = os.path.join(work, "root.hints")
        measure.write_hints(hints, os.path.join(repo, "lab/world-zones/root.zone"))
        run_tools(zorvik, work, hints)
    else:
        run_fidelity(zorvik, work)


if __name__ == "__main__":
    main()
