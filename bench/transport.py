#!/usr/bin/python3
"""transport.py PROBE [PROBE_BEFORE] — the transport against the wire.

Runs inside a sealed namespace (sudo lab/run bench/transport.py ...; it
needs only loopback). PROBE is bench/transport_probe (one fan-out of the
real transport); PROBE_BEFORE, an older build of it, is measured beside.
Prints Markdown:

- fidelity: fan-outs to servers that answer (after 0 to 30 ms) and to
  addresses that refuse (ICMP port unreachable), interleaved, on IPv4 and
  IPv6, captured by tcpdump: reported RTT minus the wire's, for replies and
  for ICMP errors apart, and the exchanges delivered after one that ended
  later on the wire. Once as the loop runs, once with the loop kept from
  reading for 50 ms after the sends (-stall), so that everything is read
  late.
- flood: one exchange whose server floods its port with junk of another ID
  from the moment of the query and replies 300 ms later, as the process
  runs and with the process stopped around the reply: runs of 8 in which
  the reply was taken, and the kernel's receive-buffer drops (RcvbufErrors).
- stamps: rounds of one exchange on one transport with a pause between
  them, as between the steps of a trace: replies that the kernel stamped
  only when they were read.
- cost: system calls and CPU time per exchange of a 200-address fan-out,
  by strace -c and wait4.
"""

import heapq
import ipaddress
import multiprocessing
import os
import random
import select
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import pct  # noqa: E402

RUNS = int(os.environ.get("BENCH_TRANSPORT_RUNS", "5"))
FLOOD_RUNS = 8
V6_PREFIX = "2001:db8:7::"
# Two endings closer than the report's resolution (10 µs) have no order.
ORDER_SLACK = 10e-6


def addresses(count: int, v4_net: str, v6_base: int):
    """`count` addresses, alternately IPv4 (127.x) and IPv6 (added to lo)."""
    out = []
    for i in range(count):
        if i % 4 == 3:
            out.append(f"{V6_PREFIX}{v6_base + i:x}")
        else:
            out.append(f"{v4_net}.{i + 1}")
    return out


def add_v6(addrs):
    for a in addrs:
        if ":" in a:
            subprocess.run(["ip", "-6", "addr", "add", f"{a}/128", "dev", "lo",
                            "nodad"], check=False, stderr=subprocess.DEVNULL)


def responder(addrs, delays, stop):
    """Answers every query on port 53 of `addrs` after its address's delay
    with a reply of the query's ID and question."""
    socks = {}
    for a, d in zip(addrs, delays):
        fam = socket.AF_INET6 if ":" in a else socket.AF_INET
        s = socket.socket(fam, socket.SOCK_DGRAM)
        s.bind((a, 53))
        socks[s.fileno()] = (s, d)
    pending = []
    while not stop.is_set():
        wait = 0.05 if not pending else max(0, pending[0][0] - time.monotonic())
        ready, _, _ = select.select(list(socks), [], [], wait)
        for fd in ready:
            s, d = socks[fd]
            q, peer = s.recvfrom(4096)
            reply = q[:2] + b"\x81\x80" + q[4:]
            heapq.heappush(pending, (time.monotonic() + d, id(q), s, reply, peer))
        now = time.monotonic()
        while pending and pending[0][0] <= now:
            _, _, s, reply, peer = heapq.heappop(pending)
            s.sendto(reply, peer)


class Capture:
    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.proc = subprocess.Popen(
            ["tcpdump", "-i", "lo", "-nn", "-j", "host", "-Z", "root",
             "--time-stamp-precision=nano", "--immediate-mode", "-U",
             "-B", "65536", "-s", "256", "-w", self.path,
             "udp port 53 or icmp or icmp6"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in self.proc.stderr:
            if "listening on" in line:
                break
        return self

    def __exit__(self, *exc):
        time.sleep(0.1)
        self.proc.send_signal(2)
        self.proc.communicate()


def wire_endings(path):
    """By (client address, client port): the query's wire time and the
    time of what ended it on the wire (first reply of its ID, or ICMP
    error), with the kind ("reply" or "icmp")."""
    data = open(path, "rb").read()
    out, at = {}, 24
    while at + 16 <= len(data):
        sec, ns, caplen, _ = struct.unpack("<IIII", data[at:at + 16])
        frame = data[at + 16:at + 16 + caplen]
        at += 16 + caplen
        ts = sec + ns * 1e-9
        ethertype = struct.unpack("!H", frame[12:14])[0]
        ip = frame[14:]
        if ethertype == 0x0800:
            hl, proto = (ip[0] & 0x0F) * 4, ip[9]
            src, dst = (str(ipaddress.IPv4Address(ip[12:16])),
                        str(ipaddress.IPv4Address(ip[16:20])))
            payload, icmp = ip[hl:], proto == 1 and ip[hl] == 3
            inner = payload[8:]
            inner_src = (str(ipaddress.IPv4Address(inner[12:16])),
                         struct.unpack("!H", inner[(inner[0] & 0x0F) * 4:][:2])[0]
                         ) if icmp else None
        elif ethertype == 0x86DD:
            proto = ip[6]
            src, dst = (ipaddress.IPv6Address(ip[8:24]).compressed,
                        ipaddress.IPv6Address(ip[24:40]).compressed)
            payload, icmp = ip[40:], proto == 58 and ip[40] == 1
            inner = payload[8:]
            inner_src = (ipaddress.IPv6Address(inner[8:24]).compressed,
                         struct.unpack("!H", inner[40:42])[0]) if icmp else None
        else:
            continue
        if icmp:
            x = out.get(inner_src)
            if x and x["end"] is None:
                x["end"], x["kind"] = ts, "icmp"
            continue
        if proto != 17:
            continue
        sport, dport = struct.unpack("!HH", payload[:4])
        dns = payload[8:]
        if dport == 53 and len(dns) >= 12 and not dns[2] & 0x80:
            out[(src, sport)] = {"sent": ts, "end": None, "kind": None,
                                 "server": dst, "id": dns[:2]}
        elif sport == 53:
            x = out.get((dst, dport))
            if x and x["end"] is None and dns[:2] == x["id"] and dns[2] & 0x80:
                x["end"], x["kind"] = ts, "reply"
    return out


def probe_lines(text):
    rows = []
    for line in text.splitlines():
        index, addr, rtt, size, cause = line.split(" ", 4)
        rows.append((int(index), addr, int(rtt) / 1e9, cause))
    return rows


def fidelity_run(probe, addrs, stall, work):
    path = os.path.join(work, "fid.pcap")
    with Capture(path):
        out = subprocess.run([probe, "-stall", str(stall), "-timeout", "2000",
                              *addrs], capture_output=True, text=True).stdout
    wire = {x["server"]: x for x in wire_endings(path).values()}
    rows = probe_lines(out)
    diffs = {"reply": [], "icmp": []}
    ends = []
    for _, addr, rtt, _ in rows:
        x = wire.get(ipaddress.ip_address(addr).compressed)
        if x is None or x["end"] is None:
            continue
        diffs[x["kind"]].append(rtt - (x["end"] - x["sent"]))
        ends.append(x["end"])
    late = sum(1 for i, e in enumerate(ends)
               if any(p > e + ORDER_SLACK for p in ends[:i]))
    return diffs, late, len(rows)


def fidelity(builds, work):
    answering = addresses(64, "127.0.1", 0x100)
    refusing = addresses(64, "127.0.2", 0x200)
    add_v6(answering + refusing)
    delays = [random.Random(i).uniform(0, 0.03) for i in range(64)]
    stop = multiprocessing.Event()
    server = multiprocessing.Process(target=responder,
                                     args=(answering, delays, stop))
    server.start()
    time.sleep(0.3)
    mixed = [a for pair in zip(answering, refusing) for a in pair]
    print(f"Fidelity: fan-outs of 128 exchanges, 64 servers that answer after "
          f"0-30 ms and 64 addresses that refuse, interleaved (a quarter "
          f"IPv6), {RUNS} runs each; reported RTT minus the wire's (ms) from "
          f"a tcpdump capture on lo; \"out of order\": exchanges delivered "
          f"after one that ended over 0.01 ms later on the wire.\n")
    print("| build | loop | ending | n | median | p99 | max | out of order |")
    print("|---|---|---|---|---|---|---|---|")
    try:
        for stall in (0, 50):
            for label, probe in builds:
                diffs, late, count = {"reply": [], "icmp": []}, 0, 0
                for _ in range(RUNS):
                    d, l, n = fidelity_run(probe, mixed, stall, work)
                    for k in d:
                        diffs[k] += d[k]
                    late, count = late + l, count + n
                    time.sleep(0.05)
                loop = "runs" if stall == 0 else f"reads {stall} ms late"
                for kind in ("reply", "icmp"):
                    v = diffs[kind]
                    if not v:
                        continue
                    print(f"| {label} | {loop} | {kind} | {len(v)} | "
                          f"{statistics.median(v) * 1e3:.3f} | "
                          f"{pct(v, 99) * 1e3:.3f} | {max(v) * 1e3:.3f} | "
                          f"{late if kind == 'reply' else ''} |")
    finally:
        stop.set()
        server.join()
    print()


def rcvbuf_errors():
    with open("/proc/net/snmp") as f:
        rows = [line.split() for line in f if line.startswith("Udp:")]
    return int(rows[1][rows[0].index("RcvbufErrors")])


def flooder(sock, peer, ident, until):
    junk = bytes([ident[0] ^ 0x5A, ident[1] ^ 0x5A]) + b"\x81\x80" + b"\xff" * 9
    while time.monotonic() < until:
        for _ in range(256):
            try:
                sock.sendto(junk, peer)
            except OSError:
                pass


def flood_run(probe, addr, flooders, stop):
    """One flooded exchange; with `stop`, the probe is stopped (SIGSTOP)
    from 5 ms before the reply to `stop` seconds after it, so that the
    junk piles up in the kernel while nothing reads it."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, 53))
    child = subprocess.Popen([probe, "-timeout", "1000", addr],
                             stdout=subprocess.PIPE, text=True)
    q, peer = s.recvfrom(4096)
    start = time.monotonic()
    procs = [multiprocessing.Process(target=flooder,
                                     args=(s, peer, q[:2], start + 0.45))
             for _ in range(flooders)]
    for p in procs:
        p.start()
    if stop:
        time.sleep(max(0, start + 0.295 - time.monotonic()))
        os.kill(child.pid, signal.SIGSTOP)
    time.sleep(max(0, start + 0.3 - time.monotonic()))
    s.sendto(q[:2] + b"\x81\x80" + q[4:], peer)
    if stop:
        time.sleep(stop)
        os.kill(child.pid, signal.SIGCONT)
    out = child.communicate()[0]
    for p in procs:
        p.join()
    s.close()
    return "ok" in out.split(" ", 4)[-1]


def flood(builds):
    print(f"Flood: one exchange; its server floods the exchange's port with "
          f"15-octet junk of another ID from 2 processes from the query on, "
          f"and sends the reply 300 ms after the query; {FLOOD_RUNS} runs per "
          f"build and mode. \"stopped\": the process is stopped (SIGSTOP) "
          f"from 5 ms before the reply to 10 ms after it.\n")
    print("| build | process | reply taken | RcvbufErrors per run (median) |")
    print("|---|---|---|---|")
    for stop in (0, 0.01):
        for label, probe in builds:
            taken, drops = 0, []
            for _ in range(FLOOD_RUNS):
                before = rcvbuf_errors()
                taken += flood_run(probe, "127.0.3.1", 2, stop)
                drops.append(rcvbuf_errors() - before)
                time.sleep(0.2)
            print(f"| {label} | {'stopped' if stop else 'runs'} | {taken} of "
                  f"{FLOOD_RUNS} | {statistics.median(drops):.0f} |")
    print()


def stamps(builds):
    addr = "127.0.5.1"
    stop = multiprocessing.Event()
    server = multiprocessing.Process(target=responder, args=([addr], [0], stop))
    server.start()
    time.sleep(0.3)
    rounds, gap, stall = 300, 3, 3
    print(f"Stamps: {rounds} rounds of one exchange on one transport, "
          f"{gap} ms apart with no socket open in between; the server "
          f"answers at once and the loop reads {stall} ms after the send. A "
          f"reply the kernel did not stamp on arrival is timed when read, "
          f"over {stall} ms (so is a reply the server sent that late). No "
          f"capture runs: the kernel switches the stamping machine-wide, and "
          f"a running tcpdump, like any process that holds a stamping "
          f"socket, hides the effect.\n")
    print("| build | replies over 3 ms |")
    print("|---|---|")
    try:
        for label, probe in builds:
            out = subprocess.run(
                [probe, "-rounds", str(rounds), "-gap", str(gap), "-stall",
                 str(stall), addr], capture_output=True, text=True).stdout
            rows = probe_lines(out)
            late = sum(1 for r in rows if r[2] > stall / 1e3)
            print(f"| {label} | {late} of {len(rows)} |")
    finally:
        stop.set()
        server.join()
    print()


def syscalls(probe, addrs, work):
    """System calls by name, and CPU seconds, of one fan-out to `addrs`."""
    path = os.path.join(work, "strace")
    subprocess.run(["strace", "-f", "-c", "-U", "name,calls", "-o", path,
                    probe, "-timeout", "2000", *addrs],
                   stdout=subprocess.DEVNULL, check=True)
    calls = {}
    for line in open(path):
        parts = line.split()
        if len(parts) == 2 and parts[1].isdigit() and parts[0] != "total":
            calls[parts[0]] = int(parts[1])
    cpu = []
    for _ in range(RUNS):
        pid = os.fork()
        if pid == 0:
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            os.execv(probe, [probe, "-timeout", "2000", *addrs])
        _, _, usage = os.wait4(pid, 0)
        cpu.append(usage.ru_utime + usage.ru_stime)
    return calls, statistics.median(cpu)


def cost(builds, work):
    answering = addresses(200, "127.0.4", 0x400)
    add_v6(answering)
    stop = multiprocessing.Event()
    server = multiprocessing.Process(target=responder,
                                     args=(answering, [0] * 200, stop))
    server.start()
    time.sleep(0.3)
    print("Cost: one fan-out of 200 exchanges to servers that answer at "
          "once; system calls of the whole probe process per exchange "
          f"(strace -c), CPU per exchange (median of {RUNS} runs, wait4, "
          "including the process's start).\n")
    try:
        results = [(label, *syscalls(probe, answering, work))
                   for label, probe in builds]
    finally:
        stop.set()
        server.join()
    names = ("socket", "connect", "setsockopt", "epoll_ctl", "sendto",
             "recvmsg", "close", "getsockname", "epoll_pwait2")
    print("| build | " + " | ".join(names) + " | all | CPU µs |")
    print("|---|" + "---|" * (len(names) + 2))
    for label, calls, cpu in results:
        row = [f"{calls.get(n, 0) / 200:.2f}" for n in names]
        print(f"| {label} | " + " | ".join(row) +
              f" | {sum(calls.values()) / 200:.2f} | {cpu / 200 * 1e6:.0f} |")
    print()


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: transport.py PROBE [PROBE_BEFORE]")
    builds = [("after", os.path.abspath(sys.argv[1]))]
    if len(sys.argv) == 3:
        builds.insert(0, ("before", os.path.abspath(sys.argv[2])))
    parts = os.environ.get("BENCH_TRANSPORT_PARTS", "fidelity flood stamps cost").split()
    work = tempfile.mkdtemp(prefix="zorvik-transport.")
    if "fidelity" in parts:
        fidelity(builds, work)
    if "flood" in parts:
        flood(builds)
    if "stamps" in parts:
        stamps(builds)
    if "cost" in parts:
        cost(builds, work)


if __name__ == "__main__":
    main()
