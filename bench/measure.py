"""The benchmark's measurements; bench/run starts this inside the lab.

usage: measure.py ZORVIK REPO_ROOT

Runs zorvik, dig +trace and drill -T on the benchmark names while tcpdump
captures loopback, pairs every server line of zorvik's report with its
exchange on the wire, and prints the results as Markdown tables.
"""

import os
import re
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pcap_dns  # noqa: E402
import trace_text  # noqa: E402

BENCH = "www.bench.zz."  # 2 to 40 ms servers, and glueless sub-traces
PLAIN = "www.example.zz."  # a plain three-step trace, glue everywhere
WIDE = "www.wide.zz."  # a referral to 200 glueless servers
ROOT_A = "198.41.0.4"

RUNS = int(os.environ.get("BENCH_RUNS", "30"))
COST_RUNS = int(os.environ.get("BENCH_COST_RUNS", "10"))
PEER_RUNS = int(os.environ.get("BENCH_PEER_RUNS", "5"))
POLL_RUNS = 3


@dataclass
class Run:
    argv: list
    start: float  # CLOCK_REALTIME just before exec, seconds
    end: float  # CLOCK_REALTIME just after the child was reaped
    cpu: float  # user + system seconds
    status: int
    out: str
    peak_threads: int = 0
    peak_fds: int = 0

    @property
    def wall(self) -> float:
        return self.end - self.start


def realtime() -> float:
    return time.clock_gettime_ns(time.CLOCK_REALTIME) / 1e9


def spawn(argv: list, poll: bool = False) -> Run:
    """Runs argv with stdout kept and stderr dropped. The start stamp is taken
    in the child right before exec. With `poll`, samples the child's threads
    and open descriptors about every millisecond."""
    r, w = os.pipe()
    out = tempfile.TemporaryFile()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(r)
            os.dup2(out.fileno(), 1)
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 2)
            os.write(w, struct.pack("q", time.clock_gettime_ns(time.CLOCK_REALTIME)))
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    os.close(w)
    start = struct.unpack("q", os.read(r, 8))[0] / 1e9
    os.close(r)
    threads = fds = 0
    while True:
        got, status, usage = os.wait4(pid, os.WNOHANG if poll else 0)
        if got:
            break
        try:
            with open(f"/proc/{pid}/status") as f:
                m = re.search(r"^Threads:\s+(\d+)", f.read(), re.M)
            threads = max(threads, int(m.group(1)))
            fds = max(fds, len(os.listdir(f"/proc/{pid}/fd")))
        except (OSError, AttributeError):
            pass
        time.sleep(0.001)
    end = realtime()
    out.seek(0)
    return Run(argv, start, end, usage.ru_utime + usage.ru_stime,
               os.waitstatus_to_exitcode(status),
               out.read().decode("utf-8", "replace"), threads, fds)


class Capture:
    """tcpdump on loopback for DNS, stamped by the host clock to the ns."""

    def __init__(self, directory: str, label: str):
        self.path = os.path.join(directory, label + ".pcap")

    def __enter__(self):
        self.proc = subprocess.Popen(
            ["tcpdump", "-i", "lo", "-nn", "-j", "host", "-Z", "root",
             "--time-stamp-precision=nano", "--immediate-mode", "-U", "-B", "65536", "-s", "256",
             "-w", self.path, "port 53"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in self.proc.stderr:
            if "listening on" in line:
                break
        else:
            sys.exit("bench: tcpdump did not start")
        return self

    def __exit__(self, *exc):
        time.sleep(0.1)  # the last replies and the kernel's buffer
        self.proc.send_signal(signal.SIGINT)
        tail = self.proc.communicate()[1]
        m = re.search(r"(\d+) packets? dropped by kernel", tail)
        self.dropped = int(m.group(1)) if m else -1
        self.exchanges = pcap_dns.exchanges(pcap_dns.read(self.path))


def peak_rss_kb(argv: list, directory: str) -> int:
    """Peak RSS of argv in KiB, by GNU time. A process forked from this
    Python program would inherit its high-water mark; GNU time forks the
    command from its own small image instead (floor: /bin/true's RSS)."""
    path = os.path.join(directory, "time.out")
    spawn(["/usr/bin/time", "-f", "%M", "-o", path, "--", *argv])
    with open(path) as f:
        return int(f.read().split()[-1])


def within(xs, run: Run):
    return [x for x in xs if run.start <= x.sent <= run.end]


def pct(values, p):
    """The p-th percentile (nearest rank) of `values`."""
    v = sorted(values)
    return v[min(len(v) - 1, max(0, round(p / 100 * len(v) + 0.5) - 1))]


def median(values):
    return statistics.median(values) if values else float("nan")


def ms(seconds, digits=3):
    return f"{seconds * 1e3:.{digits}f}"


def injected_delays(path: str) -> dict:
    """ADDRESS -> seconds, for the fault responder's answering servers."""
    delays = {}
    with open(path) as f:
        for line in f:
            w = line.split()
            if len(w) == 4 and w[0] == "server" and w[2] == "answer":
                delays[w[1]] = int(w[3]) / 1e3
    return delays


def server_levels(repo: str) -> dict:
    """ADDRESS -> the level of the lab's hierarchy it serves: 0 for the
    root, 1 for the TLDs, 2 below (the fault responder's servers too)."""
    levels = {}
    with open(os.path.join(repo, "lab/servers")) as f:
        for line in f:
            w = line.split()
            if len(w) >= 2 and w[0] in ("root", "tld", "sld"):
                levels[w[1]] = ("root", "tld", "sld").index(w[0])
    with open(os.path.join(repo, "lab/faults.conf")) as f:
        for line in f:
            w = line.split()
            if len(w) >= 2 and w[0] == "server":
                levels[w[1]] = 2
    return levels


LEVELS = {}  # filled by main()


def sub_trace_path(xs) -> tuple[float, int]:
    """The wire critical path of the sub-traces in `xs` (the exchanges of
    one lookup phase) and its number of steps. Each sub-trace (one question)
    costs the sum over its steps of the slowest exchange; its steps are told
    apart by the level of the servers asked (the lab's address sub-traces
    take no CNAME)."""
    steps = {}
    for x in xs:
        key = (x.query.qname, x.query.qtype)
        rtt = x.rtt if x.rtt is not None else 0.5
        level = LEVELS.get(x.server, -1)
        slowest = steps.setdefault(key, {})
        slowest[level] = max(slowest.get(level, 0.0), rtt)
    return max(((sum(s.values()), len(s)) for s in steps.values()),
               default=(0.0, 0))


@dataclass
class ZorvikRun:
    run: Run
    pairs: list  # (ServerLine, Exchange)
    best_error: float  # reported cold best path time - wire minimal path
    critical: float  # wire critical path
    steps: int  # steps on the critical path
    to_first: float  # process start -> first datagram
    tail: float  # last reply -> process reaped
    gaps: list  # (step, overhead before its first query per step taken)
    in_flight: int
    sent: int
    wire_sum: float  # sum of the wire RTTs of the top-level exchanges
    spreads: list  # per top-level step: first query -> last query


def analyse(run: Run, xs, name: str) -> ZorvikRun:
    trace = trace_text.parse(run.out)
    if run.status != 0 or trace.best is None:
        sys.exit(f"bench: {' '.join(run.argv)} failed:\n{run.out}")
    xs = within(xs, run)
    top = {}
    for x in xs:
        top.setdefault((x.query.qname, x.query.qtype, x.server), x)
    pairs = []
    for line in trace.lines:
        x = top.get((line.qname, line.qtype, line.addr))
        if x is not None and x.reply is not None and line.size > 0:
            pairs.append((line, x))
    top_ids = {id(x) for _, x in pairs}
    minimal, critical, steps, gaps, spreads = 0.0, 0.0, 0, [], []
    previous_end = run.start
    for step in sorted({line.step for line, _ in pairs}):
        here = [(line, x) for line, x in pairs if line.step == step]
        minimal += min(line.lookup + x.rtt for line, x in here if not line.error)
        first = min(x.sent for _, x in here)
        lookups = [x for x in xs if id(x) not in top_ids
                   and previous_end < x.sent < first]
        lookup_cost, lookup_steps = sub_trace_path(lookups)
        slowest = max(x.rtt for _, x in here)
        critical += lookup_cost + slowest
        steps += lookup_steps + 1
        if step > 1:
            gaps.append((step, (first - previous_end - lookup_cost)
                         / (1 + lookup_steps)))
        spreads.append(max(x.sent for _, x in here) - first)
        previous_end = max(x.reply.ts for _, x in here)
    replies = [x.reply.ts for x in xs if x.reply]
    return ZorvikRun(run, pairs, trace.best - minimal, critical, steps,
                     min(x.sent for x in xs) - run.start,
                     run.end - max(replies), gaps, pcap_dns.peak_in_flight(xs),
                     len(xs), sum(x.rtt for _, x in pairs), spreads)


def write_hints(path: str, root_zone: str):
    """A root hints file for drill from the lab's root zone."""
    with open(root_zone) as src, open(path, "w") as out:
        for line in src:
            w = line.split()
            if w and (w[0] == "." and "NS" in w or
                      w[0].endswith("root-servers.net.")):
                out.write(line)


def zone_hosts(directories: list) -> str:
    """An /etc/hosts text with every A and AAAA record of the zone files
    (<origin>zone, root.zone for ".") in `directories`; what else they hold
    (a folder of a zone's other versions, say) is passed over.

    dig +trace finds the addresses of the servers it follows through the
    system's resolver, never from glue; the lab has no resolver, so they
    come from this file, which costs dig next to nothing."""
    lines = []
    for directory in directories:
        for file in sorted(os.listdir(directory)):
            path = os.path.join(directory, file)
            if not file.endswith(".zone") or not os.path.isfile(path):
                continue
            origin = "." if file == "root.zone" else file[:-len("zone")]
            owner = origin
            with open(path) as f:
                for row in f:
                    words = row.split(";")[0].split()
                    if not words:
                        continue
                    if words[0] == "$ORIGIN":
                        origin = words[1]
                        continue
                    if words[0].startswith("$"):
                        continue
                    if not row[0].isspace():
                        owner = words[0]
                        owner = (origin if owner == "@" else owner if owner.endswith(".")
                                 else f"{owner}.{origin}".replace("..", "."))
                    for kind in ("A", "AAAA"):
                        if kind in words[1:-1]:
                            address = words[words.index(kind, 1) + 1]
                            lines.append(f"{address}\t{owner.rstrip('.')}\n")
    return "".join(lines)


def private_mounts(hosts_text: str):
    """Re-runs this program in a mount namespace of its own in which
    /etc/hosts holds `hosts_text` (for dig +trace)."""
    if os.environ.get("ZORVIK_BENCH_MOUNTS") == "1":
        return
    work = tempfile.mkdtemp(prefix="zorvik-bench-hosts.")
    hosts = os.path.join(work, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1\tlocalhost\n" + hosts_text)
    os.environ["ZORVIK_BENCH_MOUNTS"] = "1"
    script = 'mount --bind "$1" /etc/hosts && shift && exec "$@"'
    os.execvp("unshare", ["unshare", "--mount", "--propagation", "private",
                          "--", "sh", "-c", script, "sh", hosts,
                          sys.executable, *sys.argv])


def main():
    zorvik, repo = os.path.abspath(sys.argv[1]), sys.argv[2]
    private_mounts(zone_hosts([os.path.join(repo, "lab/zones", instance)
                               for instance in ("root", "tld", "sld")]))
    LEVELS.update(server_levels(repo))
    dig, drill = "/usr/bin/dig", "/usr/bin/drill"
    work = tempfile.mkdtemp(prefix="zorvik-bench.")
    hints = os.path.join(work, "root.hints")
    write_hints(hints, os.path.join(repo, "lab/zones/root/root.zone"))
    delays = injected_delays(os.path.join(repo, "lab/faults.conf"))
    tools = {
        "zorvik": lambda name: [zorvik, "-color=false", name],
        "dig +trace": lambda name: [dig, "+trace", f"@{ROOT_A}", name],
        "drill -T": lambda name: [drill, "-T", "-r", hints, name],
    }
    for cmd in (tools["dig +trace"](PLAIN), tools["drill -T"](PLAIN)):
        spawn(cmd)  # warm the page cache
    spawn(tools["zorvik"](PLAIN))

    # Fidelity and overhead: unpolled runs of the benchmark name.
    with Capture(work, "fidelity") as cap:
        runs = []
        for _ in range(RUNS):
            runs.append(spawn(tools["zorvik"](BENCH)))
            time.sleep(0.05)  # let the responders' sleeps end between runs
    fid = [analyse(r, cap.exchanges, BENCH) for r in runs]
    drops = [cap.dropped]

    # Cost: the plain and the wide trace, unpolled; then polled for threads
    # and descriptors.
    costs = {}
    with Capture(work, "cost") as cap:
        for name, n in ((PLAIN, COST_RUNS), (WIDE, COST_RUNS)):
            costs[("zorvik", name)] = [spawn(tools["zorvik"](name))
                                       for _ in range(n)]
        for tool in ("dig +trace", "drill -T"):
            for name in (PLAIN, BENCH, WIDE):
                costs[(tool, name)] = [spawn(tools[tool](name))
                                       for _ in range(PEER_RUNS)]
    drops.append(cap.dropped)
    costs[("zorvik", BENCH)] = [z.run for z in fid]
    sent = {key: median([len(within(cap.exchanges, r)) for r in rs])
            for key, rs in costs.items() if key != ("zorvik", BENCH)}
    sent[("zorvik", BENCH)] = median([z.sent for z in fid])
    plain = [analyse(r, cap.exchanges, PLAIN) for r in costs[("zorvik", PLAIN)]]
    rss = {key: median([peak_rss_kb(costs[key][0].argv, work)
                        for _ in range(POLL_RUNS)]) for key in costs}
    rss["floor"] = peak_rss_kb(["/bin/true"], work)
    polled = {name: [spawn(tools["zorvik"](name), poll=True)
                     for _ in range(POLL_RUNS)]
              for name in (PLAIN, BENCH, WIDE)}

    # Survey: every server address of the benchmark chain, one after the
    # other, with dig and with drill.
    chain = [(line.addr) for line in trace_text.parse(fid[0].run.out).lines]
    survey = {}
    for tool, argv in (
            ("dig", lambda a: [dig, "+norec", "+tries=1", "+time=1", f"@{a}", BENCH]),
            ("drill", lambda a: [drill, f"@{a}", BENCH])):
        survey[tool] = sum(spawn(argv(a)).wall for a in chain)

    report(fid, plain, costs, sent, rss, polled, survey, chain, delays, drops)


def report(fid, plain, costs, sent, rss, polled, survey, chain, delays, drops):
    vs_wire = [line.rtt - x.rtt for z in fid for line, x in z.pairs]
    abs_wire = [abs(d) for d in vs_wire]
    inj = [(line.rtt - delays[line.addr], x.rtt - delays[line.addr])
           for z in fid for line, x in z.pairs if line.addr in delays]
    best = [z.best_error for z in fid]
    p = print
    p(f"Fidelity: {len(fid)} runs of `zorvik {BENCH}`, {len(vs_wire)} server "
      f"lines matched to the wire; up to {max(z.in_flight for z in fid)} "
      f"exchanges in flight (median run {median([z.in_flight for z in fid])}); "
      f"capture drops: {drops}.\n")
    p("| Measure (ms) | median | p95 | p99 | max | min | target | met |")
    p("|---|---|---|---|---|---|---|---|")

    def row(label, values, target=None, ok=None):
        p(f"| {label} | {ms(median(values))} | {ms(pct(values, 95))} | "
          f"{ms(pct(values, 99))} | {ms(max(values))} | {ms(min(values))} | "
          f"{target or ''} | {'' if ok is None else ('yes' if ok else '**no**')} |")

    row("\\|reported RTT − wire RTT\\|", abs_wire,
        "≤ 0.2 median, ≤ 1 p99",
        median(abs_wire) <= 0.0002 and pct(abs_wire, 99) <= 0.001)
    row("reported RTT − wire RTT (signed)", vs_wire)
    row(f"reported RTT − injected delay ({len(inj)} lines)", [a for a, _ in inj])
    row("wire RTT − injected delay (the responder's own lateness)",
        [b for _, b in inj])
    row("reported cold best path − wire minimal path", best)
    p()

    to_first = [z.to_first for z in fid + plain]
    per_step = [(z.run.wall - z.critical - z.to_first - z.tail) / z.steps
                for z in fid + plain]
    p(f"Overhead: {len(fid)} runs of `{BENCH}` ({fid[0].steps} steps on the "
      f"critical path, sub-trace steps included) and {len(plain)} of "
      f"`{PLAIN}` ({plain[0].steps} steps).\n")
    p("| Measure (ms) | median | p95 | max | target | met |")
    p("|---|---|---|---|---|---|")

    def orow(label, values, limit=None):
        ok = None if limit is None else pct(values, 95) < limit
        p(f"| {label} | {ms(median(values))} | {ms(pct(values, 95))} | "
          f"{ms(max(values))} | {'' if limit is None else f'< {ms(limit, 0)} (p95)'} | "
          f"{'' if ok is None else ('yes' if ok else '**no**')} |")

    orow("process start → first datagram", to_first, 0.005)
    orow("in-trace overhead per step (wall − wire critical path − start − end) / steps",
         per_step, 0.001)
    for label, zs in ((BENCH, fid), (PLAIN, plain)):
        for step in sorted({k for z in zs for k, _ in z.gaps}):
            orow(f"`{label}`: last reply of step {step - 1} → first query of "
                 f"step {step}, less its lookups' wire path, per step taken "
                 f"(the lookups' sub-trace steps count)",
                 [g for z in zs for k, g in z.gaps if k == step], 0.001)
    orow("first query → last query of one step (sockets set up one by one)",
         [s for z in fid + plain for s in z.spreads])
    orow("last reply → process reaped (final output, exit)",
         [z.tail for z in fid + plain])
    for label, zs in ((BENCH, fid), (PLAIN, plain)):
        orow(f"`{label}`: wall − wire critical path (all overhead)",
             [z.run.wall - z.critical for z in zs])
    p()

    p(f"Cost per trace: medians of {COST_RUNS} runs ({PEER_RUNS} for the peers, "
      f"{len(fid)} for `{BENCH}`); peak RSS by GNU time, median of {POLL_RUNS} "
      f"runs (floor: /bin/true shows {rss['floor'] / 1024:.1f} MB); "
      f"threads and descriptors: peak of {POLL_RUNS} runs sampled every ~1 ms.\n")
    p("| Tool | trace | wall ms | CPU ms (user+sys) | peak RSS MB | "
      "datagrams sent | peak threads | peak fds |")
    p("|---|---|---|---|---|---|---|---|")
    for (tool, name), rs in sorted(costs.items(), key=lambda kv: (kv[0][1], kv[0][0])):
        pol = polled.get(name, []) if tool == "zorvik" else []
        p(f"| {tool} | `{name}` | {ms(median([r.wall for r in rs]), 1)} | "
          f"{ms(median([r.cpu for r in rs]), 1)} | "
          f"{rss[(tool, name)] / 1024:.1f} | {sent[(tool, name)]:.0f} | "
          f"{max((r.peak_threads for r in pol), default='')} | "
          f"{max((r.peak_fds for r in pol), default='')} |")
    zc = median([r.cpu for r in costs[("zorvik", PLAIN)]])
    zr = rss[("zorvik", PLAIN)]
    peers_c = [median([r.cpu for r in costs[(t, PLAIN)]]) for t in ("dig +trace", "drill -T")]
    peers_r = [rss[(t, PLAIN)] for t in ("dig +trace", "drill -T")]
    p(f"\nPlain trace: zorvik CPU {ms(zc, 1)} ms, RSS {zr / 1024:.1f} MB; "
      f"below both peers: CPU {'yes' if zc < min(peers_c) else '**no**'}, "
      f"RSS {'yes' if zr < min(peers_r) else '**no**'}; "
      f"about 5 ms and 2 MB: CPU {'yes' if zc <= 0.0055 else '**no**'}, "
      f"RSS {'yes' if zr <= 2.2 * 1024 else '**no**'}.\n")

    wall = median([z.run.wall for z in fid])
    wire_sum = median([z.wire_sum for z in fid])
    critical = median([z.critical for z in fid])
    p(f"Survey of every server address of the `{BENCH}` chain "
      f"({len(chain)} addresses, medians over runs).\n")
    p("| Way | ms | ratio to zorvik |")
    p("|---|---|---|")
    p(f"| zorvik, one run (wall) | {ms(wall, 1)} | 1.0 |")
    p(f"| wire critical path of that run (sum over steps of the slowest exchange, "
      f"lookups included) | {ms(critical, 1)} | {critical / wall:.2f} |")
    p(f"| sequential, ideal: sum of all exchanges' wire RTTs | {ms(wire_sum, 1)} | "
      f"{wire_sum / wall:.1f} |")
    for tool, total in survey.items():
        p(f"| sequential `{tool}` per address, summed wall | {ms(total, 1)} | "
          f"{total / wall:.1f} |")


if __name__ == "__main__":
    main()
