#!/usr/bin/python3
"""tcp.py ZORVIK — how close zorvik's TCP times are to the wire, and what a
TCP exchange costs beside a UDP one (sudo lab/run bench/tcp.py ZORVIK).

Fidelity: RUNS runs of `zorvik -json -tcp www.example.zz.` under a tcpdump
capture of loopback (nanosecond stamps). Each response over TCP is paired
with its connection on the wire by server address (each address is asked
once per run): the wire's exchange runs from the client's SYN to the last
segment of the reply, the wire's handshake from the SYN to the SYN-ACK.
The table gives reported minus wire, in ms.

Cost: system calls per exchange (strace -f -c of one run, divided by its
exchanges, its connects: every exchange connects its socket, over UDP
too) and CPU per exchange (median
of RUNS runs, wait4, the process's start included), for the same trace over
UDP and with -tcp.
"""

import json
import os
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from syscalls import counts, cpu  # noqa: E402

NAME = "www.example.zz."
RUNS = int(os.environ.get("BENCH_TCP_RUNS", "20"))
SHOWN = ("socket", "connect", "setsockopt", "getsockopt", "epoll_ctl",
         "sendto", "recvmsg", "close", "epoll_pwait2")
SYN, ACK, FIN, RST = 0x02, 0x10, 0x01, 0x04


def packets(path):
    """(ts, src, sport, dst, dport, flags, payload length) of each TCP
    segment of a nanosecond pcap file with Ethernet framing."""
    with open(path, "rb") as f:
        data = f.read()
    at = 24
    while at + 16 <= len(data):
        sec, nsec, incl, _ = struct.unpack_from("<IIII", data, at)
        frame = data[at + 16:at + 16 + incl]
        at += 16 + incl
        ethertype = struct.unpack_from("!H", frame, 12)[0]
        ip = frame[14:]
        if ethertype == 0x0800:
            header = (ip[0] & 0x0F) * 4
            proto, total = ip[9], struct.unpack_from("!H", ip, 2)[0]
            src, dst = ip[12:16], ip[16:20]
            length = total - header
        elif ethertype == 0x86DD:
            header, proto = 40, ip[6]
            src, dst = ip[8:24], ip[24:40]
            length = struct.unpack_from("!H", ip, 4)[0]
        else:
            continue
        if proto != 6:
            continue
        tcp = ip[header:]
        sport, dport = struct.unpack_from("!HH", tcp, 0)
        offset = (tcp[12] >> 4) * 4
        yield (sec + nsec / 1e9, bytes(src), sport, bytes(dst), dport,
               tcp[13], length - offset)


def connections(path):
    """By server address (packed): the SYN, SYN-ACK and last reply segment
    times of each connection to port 53, in order of the SYN."""
    conns = {}
    for ts, src, sport, dst, dport, flags, size in packets(path):
        if dport == 53 and flags & SYN and not flags & ACK:
            conns[(src, sport, dst)] = {"server": dst, "syn": ts,
                                        "synack": None, "last": None}
        elif sport == 53 and (dst, dport, src) in conns:
            c = conns[(dst, dport, src)]
            if flags & SYN and flags & ACK:
                c["synack"] = ts
            elif size > 0:
                c["last"] = ts
    return list(conns.values())


def packed(addr):
    import ipaddress
    return ipaddress.ip_address(addr).packed


def fidelity(zorvik, work):
    rtt_diff, connect_diff = [], []
    for run in range(RUNS):
        pcap = os.path.join(work, f"run{run}.pcap")
        # As bench/measure.py captures: the host's clock, to the ns.
        dump = subprocess.Popen(
            ["tcpdump", "-i", "lo", "-nn", "-j", "host", "-Z", "root",
             "--time-stamp-precision=nano", "--immediate-mode", "-U", "-B",
             "65536", "-s", "128", "-w", pcap, "tcp port 53"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in dump.stderr:
            if "listening on" in line:
                break
        out = subprocess.run([zorvik, "-json", "-tcp", NAME],
                             capture_output=True, text=True).stdout
        time.sleep(0.1)
        dump.send_signal(signal.SIGINT)
        dump.communicate()
        by_server = {}
        for c in connections(pcap):
            by_server.setdefault(c["server"], []).append(c)
        for line in out.splitlines():
            event = json.loads(line)
            for r in event.get("responses", []) if event["type"] == "step" else []:
                if r["transport"] != "tcp" or r["error"]:
                    continue
                wire = by_server.get(packed(r["address"]), [])
                if len(wire) != 1 or not wire[0]["last"]:
                    continue
                c = wire[0]
                rtt_diff.append(r["rtt_ns"] / 1e6 - (c["last"] - c["syn"]) * 1e3)
                connect_diff.append(r["connect_ns"] / 1e6 -
                                    (c["synack"] - c["syn"]) * 1e3)
    return rtt_diff, connect_diff


def row(label, values):
    values = sorted(values)
    def q(p):
        return values[min(len(values) - 1, int(p * len(values)))]
    return (f"| {label} | {len(values)} | {statistics.median(values):.3f} | "
            f"{q(0.95):.3f} | {max(values):.3f} | {min(values):.3f} |")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: tcp.py ZORVIK (inside the lab)")
    zorvik = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="zorvik-bench-tcp.")
    rtt_diff, connect_diff = fidelity(zorvik, work)
    print(f"TCP fidelity: {RUNS} runs of `zorvik -tcp {NAME}`, reported minus "
          f"wire (tcpdump on lo), ms.\n")
    print("| quantity | exchanges | median | p95 | max | min |")
    print("|---|---|---|---|---|---|")
    print(row("TCP exchange: rtt_ns − (last reply segment − SYN)", rtt_diff))
    print(row("handshake: connect_ns − (SYN-ACK − SYN)", connect_diff))
    print(f"\nCost per exchange (strace -f -c of one run; CPU the median of "
          f"{RUNS} runs):\n")
    print("| transport | exchanges | " + " | ".join(SHOWN) + " | all | CPU µs |")
    print("|---|---|" + "---|" * (len(SHOWN) + 2))
    for label, flags in (("udp", []), ("tcp", ["-tcp"])):
        argv = [zorvik, "-color=false", *flags, NAME]
        calls = counts(argv, work)
        # Every exchange connects its socket, UDP's too, also those that
        # fail at once (the unreachable IPv6 roots).
        n = max(1, calls.get("connect", 0))
        med = statistics.median(cpu(argv) for _ in range(RUNS))
        cells = " | ".join(f"{calls.get(s, 0) / n:.2f}" for s in SHOWN)
        print(f"| {label} | {n} | {cells} | {sum(calls.values()) / n:.2f} | "
              f"{med / n * 1e6:.0f} |")


if __name__ == "__main__":
    main()
