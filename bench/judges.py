"""What the judges cost; bench/run judges starts this inside lab/world.

usage: judges.py ZORVIK REPO_ROOT [JUDGE_BENCH]
       judges.py ZORVIK REPO_ROOT steps NAME

traces: seven names of the world, each traced by zorvik -json plain, with
-dnssec (and the world's trust anchor), with -check and with both, the four
taking turns, BENCH_JUDGE_RUNS (5) rounds per name, 0.6 s apart; per name
and mode the median wall time, CPU time (user + system) and server lines
(the responses of every step and of its side queries in the -json output);
then one more run of each under GNU time (peak RSS) while tcpdump captures
lo (datagrams sent). From the -json lines of each run: per step, how much
later than the step's own exchanges its side queries ended (the latest
sent_ns + rtt_ns of each), summed over the steps; the wall time that
-check and -dnssec add is compared with that sum.

steps: two runs each of zorvik -json plain and -check on NAME, and per
step when its own queries and its side queries were sent (first and last
sent_ns) and when the last of each ended: where the time goes.

crypto (with JUDGE_BENCH, the zorvik_judge_bench program): verifications
per second of dnssec::VerifySignature per algorithm against OpenSSL's own
(`openssl speed -seconds 2`, and the same key decoded once in the program),
and, per name, the signature checks of the DNSSEC judge against the
cryptographic verifications that its cache let through, and the DS digests
of keys it computed.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402

NAMES = [
    "www.example.com.",  # glue at every step; RSA zone under NSEC3 com.
    "www.example.net.",  # signed (Ed25519), DS in net.
    "www.fernleaf.com.",  # glueless, insecure
    "www.quillpress.com.",  # two levels of glueless (io., then de.)
    "static.example.com.",  # CNAME to a CDN name
    "www.stale-sigs.org.",  # one server of three with expired signatures
    "nosuch.denial-nsec3.net.",  # NXDOMAIN with an NSEC3 proof
]
RUNS = int(os.environ.get("BENCH_JUDGE_RUNS", "5"))
PAUSE = 0.6  # lets a run's late replies pass before the next


def modes(anchor: str) -> dict:
    dnssec = ["-dnssec", "-trust-anchor", anchor]
    return {"plain": [], "-dnssec": dnssec, "-check": ["-check"],
            "both": [*dnssec, "-check"]}


def steps(out: str) -> list:
    rows = []
    for line in out.splitlines():
        try:
            obj = json.loads(line)
        except ValueError:
            continue
        if obj.get("type") == "step":
            rows.append(obj)
    return rows


def end(responses) -> float:
    """The latest end (sent_ns + rtt_ns) of `responses`, in seconds."""
    return max(((r["sent_ns"] + r["rtt_ns"]) / 1e9 for r in responses),
               default=0.0)


def analyse(out: str) -> dict:
    """Server lines, and how much later the side queries ended than the
    steps' own exchanges, summed over the steps (seconds), from -json."""
    lines = late = bound = 0.0
    for step in steps(out):
        own = step.get("responses", [])
        side = [r for s in step.get("side", []) for r in s.get("responses", [])]
        lines += len(own) + len(side)
        late += max(0.0, end(side) - end(own))
        bound = max(bound, end(own), end(side))
    return {"lines": lines, "late": late, "bound": bound}


def timed(zorvik: str, anchor: str) -> dict:
    runs = {}
    argv = {mode: (lambda name, f=flags: [zorvik, "-json", *f, name])
            for mode, flags in modes(anchor).items()}
    for make in argv.values():  # warm the page cache
        measure.spawn(make(NAMES[0]))
    for name in NAMES:
        for _ in range(RUNS):  # the modes take turns, so load hits them alike
            for mode, make in argv.items():
                runs.setdefault((name, mode), []).append(measure.spawn(make(name)))
                time.sleep(PAUSE)
    return runs


def rss_and_datagrams(zorvik: str, anchor: str, work: str) -> dict:
    """(name, mode) -> (peak RSS KiB, datagrams sent), one run each."""
    got, runs = {}, {}
    path = os.path.join(work, "time.out")
    with measure.Capture(work, "judges") as cap:
        for name in NAMES:
            for mode, flags in modes(anchor).items():
                run = measure.spawn(["/usr/bin/time", "-f", "%M", "-o", path, "--",
                                     zorvik, "-json", *flags, name])
                with open(path) as f:
                    runs[(name, mode)] = (run, int(f.read().split()[-1]))
                time.sleep(PAUSE)
    for key, (run, rss) in runs.items():
        got[key] = (rss, len(measure.within(cap.exchanges, run)))
    return got, cap.dropped


def print_traces(runs: dict, extra: dict, dropped, mode_names) -> None:
    med = measure.median
    statuses = sorted({f"{mode} {r.status}" for (_, mode), rs in runs.items()
                       for r in rs if r.status != 0})
    print(f"Seven names in the world, {RUNS} rounds per name in which the four "
          f"modes of `zorvik -json` take turns, {PAUSE} s apart; medians. "
          f"Server lines: the responses of every step and of its side queries "
          f"in the `-json` output (address lookups not included); datagrams "
          f"sent (address lookups included) from a capture on lo (drops: "
          f"{dropped}) and peak RSS by GNU time, one further run each. "
          f"\"side later\": per step, how much later than the step's own "
          f"exchanges its side queries ended (latest sent_ns + rtt_ns of "
          f"each), summed over the steps, median. \"bound\": the latest end "
          f"of any exchange of the run, own or side, median; \"wall − bound\": "
          f"by how much each run outlived its own bound (start-up, the last "
          f"judging and report, exit), median. Nonzero exits (mode "
          f"status): {', '.join(statuses) or 'none'}.\n")
    print("| Name | mode | wall ms | CPU ms | peak RSS MB | server lines | "
          "datagrams sent | side later ms | bound ms | wall − bound ms | "
          "wall − plain ms | CPU / plain |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    totals = {m: [0.0] * 8 for m in mode_names}
    for name in NAMES:
        base = runs[(name, "plain")]
        base_wall, base_cpu = med([r.wall for r in base]), med([r.cpu for r in base])
        for mode in mode_names:
            rs = runs[(name, mode)]
            facts = [analyse(r.out) for r in rs]
            rss, datagrams = extra[(name, mode)]
            row = [med([r.wall for r in rs]), med([r.cpu for r in rs]), rss / 1024,
                   med([f["lines"] for f in facts]), datagrams,
                   med([f["late"] for f in facts]), med([f["bound"] for f in facts]),
                   med([r.wall - f["bound"] for r, f in zip(rs, facts)])]
            for i, v in enumerate(row):
                totals[mode][i] += v
            print(f"| `{name}` | {mode} | {measure.ms(row[0], 1)} | "
                  f"{measure.ms(row[1], 1)} | {row[2]:.1f} | {row[3]:.0f} | "
                  f"{row[4]} | {measure.ms(row[5], 1)} | {measure.ms(row[6], 1)} | "
                  f"{measure.ms(row[7], 1)} | "
                  f"{measure.ms(row[0] - base_wall, 1)} | {row[1] / base_cpu:.2f} |")
    plain = totals["plain"]
    for mode, t in totals.items():
        print(f"| **all seven** (sums) | {mode} | {measure.ms(t[0], 1)} | "
              f"{measure.ms(t[1], 1)} | {t[2] / len(NAMES):.1f} (mean) | {t[3]:.0f} | "
              f"{t[4]:.0f} | {measure.ms(t[5], 1)} | {measure.ms(t[6], 1)} | "
              f"{measure.ms(t[7], 1)} | {measure.ms(t[0] - plain[0], 1)} | "
              f"{t[1] / plain[1]:.2f} |")
    print()


def print_crypto(bench: str) -> None:
    rates = {}
    out = subprocess.run([bench, "verify", "2"], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        w = line.split()
        rates[int(w[0])] = (" ".join(w[1:-3]), *map(float, w[-3:]))
    speed = subprocess.run(
        ["openssl", "speed", "-seconds", "2", "rsa2048", "ecdsap256", "ecdsap384",
         "ed25519", "ed448"], capture_output=True, text=True).stdout
    patterns = {8: r"rsa\s+2048 bits", 10: r"rsa\s+2048 bits",
                13: r"256 bits ecdsa \(nistp256\)", 14: r"384 bits ecdsa \(nistp384\)",
                15: r"bits EdDSA \(Ed25519\)", 16: r"bits EdDSA \(Ed448\)"}
    version = subprocess.run(["openssl", "version"], capture_output=True,
                             text=True).stdout.strip()
    print(f"Verifications per second, {version}: `dnssec::VerifySignature` "
          f"(the DNSKEY key decoded at every call, as the judge calls it) and "
          f"OpenSSL's EVP verification with the key decoded once, both in "
          f"`zorvik_judge_bench verify 2` (2 s of CPU each, 256 octets signed), "
          f"against `openssl speed -seconds 2` (verify/s; for RSA one row, "
          f"rsa2048, stands for both digests).\n")
    print("| Algorithm | VerifySignature /s (CPU) | /s (wall) | EVP, key decoded "
          "once /s | openssl speed verify/s | VerifySignature / openssl speed |")
    print("|---|---|---|---|---|---|")
    for number, (name, cpu, wall, evp) in rates.items():
        m = re.search(patterns[number] + r"\s+\S+\s+\S+\s+\S+\s+(\S+)", speed)
        ref = float(m.group(1)) if m else float("nan")
        print(f"| {number} {name} | {cpu:,.0f} | {wall:,.0f} | {evp:,.0f} | "
              f"{ref:,.0f} | {cpu / ref:.2f} |")
    print()


def print_cache(bench: str, anchor: str) -> None:
    out = subprocess.run([bench, "trace", anchor, *NAMES], capture_output=True,
                         text=True, check=True).stdout
    print("The DNSSEC judge's memory of signature checks, one trace per name "
          "(`zorvik_judge_bench trace`, the judge of `-dnssec`): signature "
          "checks asked for against cryptographic verifications run.\n")
    print("| Name | verdict | signature checks | verifications run | checks per "
          "verification | DS digests |")
    print("|---|---|---|---|---|---|")
    for line in out.splitlines():
        name, verdict, checks, crypto, digests = line.split()
        ratio = int(checks) / int(crypto) if int(crypto) else float("nan")
        print(f"| `{name}` | {verdict} | {checks} | {crypto} | {ratio:.1f} | "
              f"{digests} |")
    print()


def load() -> str:
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def print_steps(zorvik: str, name: str) -> None:
    print(f"Per step of `{name}`: own (side) exchanges, when they were sent "
          f"(first–last sent_ns) and when the last ended, ms since the start.\n")
    print("| run | step | zone's name | own | own sent | own end | side | "
          "side sent | side end |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, flags in (("plain", []), ("-check", ["-check"])):
        for i in range(2):
            out = measure.spawn([zorvik, "-json", *flags, name]).out
            time.sleep(PAUSE)
            for step in steps(out):
                own = step.get("responses", [])
                side = [r for s in step.get("side", []) for r in s.get("responses", [])]

                def sent(rs):
                    ts = [r["sent_ns"] / 1e6 for r in rs]
                    return f"{min(ts):.1f}–{max(ts):.1f}" if ts else ""
                side_end = f"{end(side) * 1e3:.1f}" if side else ""
                print(f"| {label} {i + 1} | {step['step']} | `{step.get('name')}` | "
                      f"{len(own)} | {sent(own)} | {end(own) * 1e3:.1f} | "
                      f"{len(side)} | {sent(side)} | {side_end} |")
    print()


def main():
    zorvik, repo = os.path.abspath(sys.argv[1]), sys.argv[2]
    if len(sys.argv) == 5 and sys.argv[3] == "steps":
        print_steps(zorvik, sys.argv[4])
        return
    print(f"Load average at the start: {load()}.\n")
    bench = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    anchor = os.path.join(repo, "lab/world-trust-anchor")
    work = tempfile.mkdtemp(prefix="zorvik-bench-judges.")
    runs = timed(zorvik, anchor)
    extra, dropped = rss_and_datagrams(zorvik, anchor, work)
    print(f"Load average after the traces: {load()}.\n")
    print_traces(runs, extra, dropped, list(modes(anchor)))
    if bench:
        print_cache(bench, anchor)
        print_crypto(bench)


if __name__ == "__main__":
    main()
