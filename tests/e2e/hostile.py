#!/usr/bin/python3
"""hostile.py ZORVIK SCENARIO — zorvik against the lab's hostile servers.

Scenarios (the zones are in lab/zones/tld/lab.zone, the servers in
lab/faults.conf):
  wide           www.fat.lab.: 200 glueless servers whose names each have
                 250 copies of one address, answering with replies of 4 KB
                 whose owner names decode to 58 KB. Each server is asked
                 once, at its one address; every exchange is sent.
  spread         www.spread.lab.: one server with 20 addresses: 16 are
                 asked and one line says that 4 were not.
  step_cap       www.many.lab.: 40 servers of 20 addresses each (one
                 shared that answers): 512 are asked, no server more than
                 16 times, and one line says that 288 were not.
  budget         c99.budget.lab.: the same shape, each server answering
                 with a CNAME one step on: after some 90 steps of 512
                 exchanges the run's budget of 50000 is spent, which one
                 line of the step says, and the run fails.
  junk_id        www.junk.lab.: a malformed datagram with another ID comes
                 before the right reply, which is used.
  control_bytes  names with control and high bytes, from the network and
                 typed: no raw control byte, DEL or high byte is written.
  closed_fds     zorvik started with descriptors 0 to 2 closed (and once 0
                 and 1 only) on a trace that leaves an A sub-trace
                 running: every datagram sent to port 53 of the lab, caught
                 on loopback, is a well-formed DNS query.
  deadline       www.d8.[...].d1.slow.lab. with -timeout 200ms: each of
                 the eight levels' glueless servers takes 6.7 s to look
                 up; the run ends at its deadline of 48 s with the error
                 line, keeping what it printed.

Run it inside the lab (lab/run) with the system python3 (dnspython).
"""

import collections
import re
import socket
import struct
import subprocess
import sys
import threading
import time

import dns.flags
import dns.message
import dns.opcode

# Guards a run against a hang; no assertion depends on it.
HANG_GUARD_SECONDS = 180
# A server line: size, RTT, lookup, server name, address, error if any.
SERVER_LINE = re.compile(
    r"^  - (\d+) bytes in (\S+) \+ (.+?) lookup on (.+?)\(([^()]*)\)(?:: (.*))?$")
NOT_SENT = re.compile(r"^  - (\d+) exchanges not sent: (.*)$")
OVER_CAPS = "over 16 addresses per server or 512 per step"
# The deadline scenario's exchange deadline, and so its run's deadline: 240
# of them. Each CNAME of its chain is answered after 0.35 of it.
DEADLINE_TIMEOUT = ("-timeout", "200ms")
DEADLINE = "*** error: run deadline of 48s reached"
SLOW_NAME = "www.d8.d7.d6.d5.d4.d3.d2.d1.slow.lab."
# The scenarios that send hundreds of exchanges at once wait longer than the
# default 500 ms for each: a loaded machine or a sanitizer build answers
# them late, and a time-out there would prove nothing about zorvik.
PATIENT = ("-timeout", "5s")
BUDGET = "this run's budget of 50000 exchanges is spent"


def run(zorvik, *words, timeout=HANG_GUARD_SECONDS):
    """Runs zorvik with `words` (str or bytes); returns (status, stdout bytes,
    stderr bytes)."""
    proc = subprocess.run([zorvik, *words], capture_output=True, timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr


def text(out):
    return out.decode("utf-8", errors="backslashreplace")


def server_lines(out):
    """(size, server name, address, error or None) of every server line."""
    lines = []
    for line in text(out).split("\n"):
        m = SERVER_LINE.match(line)
        if m:
            lines.append((int(m.group(1)), m.group(4), m.group(5), m.group(6)))
    return lines


def wide(zorvik):
    status, out, _ = run(zorvik, "-color=false", *PATIENT, "www.fat.lab.")
    problems = []
    if status != 0:
        problems.append(f"exit status {status}, want 0")
    fat = [l for l in server_lines(out) if l[1].endswith(".fatns.lab.")]
    per_server = collections.Counter(name for _, name, _, _ in fat)
    want = {f"f{i:03d}.fatns.lab." for i in range(1, 201)}
    if set(per_server) != want:
        problems.append(f"servers asked: {len(per_server)} of the 200, and "
                        f"{sorted(set(per_server) - want)[:5]} besides")
    repeated = {name: n for name, n in per_server.items() if n != 1}
    if repeated:
        problems.append(f"servers asked more than once (a repeated address "
                        f"asked again): {len(repeated)}, e.g. "
                        f"{sorted(repeated.items())[:3]}")
    bad = [l for l in fat if l[2] != "203.0.113.202" or l[3] or l[0] < 3900]
    if bad:
        problems.append(f"{len(bad)} lines not a 4 KB reply from 203.0.113.202,"
                        f" e.g. {bad[:3]}")
    unsent = [l for l in text(out).split("\n") if NOT_SENT.match(l)]
    if unsent:
        problems.append(f"exchanges not sent: {unsent}")
    if "www.fat.lab.\t300\tIN\tA\t203.0.113.203" not in text(out).split("\n"):
        problems.append("no answer record")
    return problems, out


def spread(zorvik):
    status, out, _ = run(zorvik, "-color=false", *PATIENT, "www.spread.lab.")
    lines = text(out).split("\n")
    problems = []
    if status != 0:
        problems.append(f"exit status {status}, want 0")
    asked = [l for l in server_lines(out) if l[1] == "ns.spread.lab."]
    addrs = {addr for _, _, addr, _ in asked}
    everyone = {f"203.0.113.{a}" for a in range(220, 240)}
    if len(asked) != 16 or len(addrs) != 16 or not addrs <= everyone:
        problems.append(f"{len(asked)} lines for ns.spread.lab. "
                        f"({len(addrs)} addresses), want 16 of its 20")
    want = f"  - 4 exchanges not sent: {OVER_CAPS}"
    if want not in lines:
        problems.append(f"no line {want!r}")
    else:
        # In its step, after the server lines.
        at = lines.index(want)
        if not SERVER_LINE.match(lines[at - 1]) or "ns.spread.lab." not in lines[at - 1]:
            problems.append("the not-sent line does not follow the step's "
                            "server lines")
    if "www.spread.lab.\t300\tIN\tA\t203.0.113.240" not in lines:
        problems.append("no answer record")
    return problems, out


def step_cap(zorvik):
    status, out, _ = run(zorvik, "-color=false", *PATIENT, "www.many.lab.")
    lines = text(out).split("\n")
    problems = []
    if status != 0:
        problems.append(f"exit status {status}, want 0")
    asked = [l for l in server_lines(out) if l[1].endswith(".manyns.lab.")]
    per_server = collections.Counter(name for _, name, _, _ in asked)
    if len(asked) != 512 or max(per_server.values(), default=0) > 16:
        problems.append(f"{len(asked)} lines for many.lab.'s servers, want "
                        f"512; most for one server: "
                        f"{per_server.most_common(1)}")
    want = f"  - 288 exchanges not sent: {OVER_CAPS}"
    if want not in lines:
        problems.append(f"no line {want!r}; lines of exchanges not sent: "
                        f"{[l for l in lines if NOT_SENT.match(l)]}")
    if "www.many.lab.\t300\tIN\tA\t203.0.113.243" not in lines:
        problems.append("no answer record")
    return problems, out


def budget(zorvik):
    status, out, _ = run(zorvik, "-color=false", *PATIENT, "c99.budget.lab.")
    lines = text(out).split("\n")
    problems = []
    if status != 1:
        problems.append(f"exit status {status}, want 1")
    unsent = [int(m.group(1)) for m in map(NOT_SENT.match, lines)
              if m and m.group(2) == BUDGET]
    if not unsent or min(unsent) <= 0:
        problems.append(f"no line '  - N exchanges not sent: {BUDGET}'")
    sent = server_lines(out)
    if len(sent) > 50000:
        problems.append(f"{len(sent)} server lines, over the budget")
    one_each = [l for l in sent if l[3] and "budget" in l[3]]
    if one_each:
        problems.append(f"{len(one_each)} server lines for exchanges past the "
                        f"budget, e.g. {one_each[0]}")
    if any(l.startswith("c0.budget.lab.\t") for l in lines):
        problems.append("an answer came although the budget ends the chain")
    return problems, out


def junk_id(zorvik):
    status, out, _ = run(zorvik, "-color=false", *PATIENT, "www.junk.lab.")
    problems = []
    if status != 0:
        problems.append(f"exit status {status}, want 0")
    junk = [l for l in server_lines(out) if l[1] == "ns.junk.lab."]
    if len(junk) != 1 or junk[0][3] is not None or junk[0][0] == 0:
        problems.append(f"ns.junk.lab.'s line should show the good reply: {junk}")
    if "dns: " in text(out):
        problems.append("a decode error is shown")
    if "www.junk.lab.\t300\tIN\tA\t203.0.113.204" not in text(out).split("\n"):
        problems.append("no answer record")
    return problems, out


SGR = re.compile(rb"\x1b\[[0-9;]*m")
MICRO = "µ".encode()


def raw_bytes(data, colors):
    """The offending bytes of `data` as (offset, byte): control bytes but
    newline and tab (the answer's separator), DEL, high bytes other than
    the µ of "µs", and ESC other than in a colour sequence (any ESC with
    colours off)."""
    if colors:
        data = SGR.sub(b"", data)
    data = data.replace(MICRO, b"")
    return [(i, b) for i, b in enumerate(data)
            if (b < 0x20 and b not in (0x0a, 0x09)) or b >= 0x7f]


# A typed name: an OSC sequence (sets a terminal's title), BEL, backspace,
# newline, DEL, a UTF-8 letter and a lone high byte. The wildcard of
# bytes.lab. answers it.
TYPED = b"x\x1b]0;pwned\x07\x08\n\x7f\xc3\xa9\xff.bytes.lab."
# From the network: the server names of bytes.lab.'s referral, its CNAME
# target and that target's owner, in zorvik's escaped form.
NETWORK_FORMS = [r"ns\027\007.bytes.lab.", r"g\027\010\127.hosting.lab.",
                 r"t\027\007\008\010\127\128\255.bytes.lab."]


def control_bytes(zorvik):
    problems, shown = [], b""
    for name in (b"www.bytes.lab.", TYPED):
        for colors in (True, False):
            words = [name] if colors else [b"-color=false", name]
            status, out, err = run(zorvik, *words)
            label = f"[{name!r}{'' if colors else ' -color=false'}]"
            shown += out
            if status != 0:
                problems.append(f"{label} exit status {status}, want 0")
            for stream, data in (("stdout", out), ("stderr", err)):
                found = raw_bytes(data, colors)
                if found:
                    i = found[0][0]
                    problems.append(f"{label} {len(found)} raw bytes on {stream},"
                                    f" first {found[0][1]:#04x} at {i}: "
                                    f"{data[max(0, i - 40):i + 20]!r}")
            if name == b"www.bytes.lab.":
                missing = [f for f in NETWORK_FORMS if f not in text(out)]
                if missing:
                    problems.append(f"{label} names not shown escaped: {missing}")
            elif "\n1 - query A x\\027" not in "\n" + text(out):
                problems.append(f"{label} the typed name is not shown escaped "
                                "in the first step line")
    return problems, shown


class Capture:
    """Every UDP datagram to port 53 on loopback while it is open: (address
    to, payload). Reads the interface itself (AF_PACKET), so it sees what
    reaches Knot as well as the fault responder."""

    ETH_P_ALL = 0x0003
    PACKET_OUTGOING = 4

    def __enter__(self):
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM,
                                  socket.htons(self.ETH_P_ALL))
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
        self.sock.bind(("lo", 0))
        self.sock.settimeout(0.05)
        self.datagrams, self.done = [], False
        self.thread = threading.Thread(target=self._read)
        self.thread.start()
        return self

    def _read(self):
        while not self.done:
            try:
                packet, where = self.sock.recvfrom(1 << 16)
            except socket.timeout:
                continue
            # Loopback shows each packet going out and coming in; keep one.
            if where[2] == self.PACKET_OUTGOING:
                continue
            found = self._udp_to_53(packet, where[1])
            if found:
                self.datagrams.append(found)

    @staticmethod
    def _udp_to_53(packet, ethertype):
        if ethertype == 0x0800 and len(packet) >= 20 and packet[9] == 17:
            start, to = (packet[0] & 15) * 4, socket.inet_ntop(
                socket.AF_INET, packet[16:20])
        elif ethertype == 0x86DD and len(packet) >= 40 and packet[6] == 17:
            start, to = 40, socket.inet_ntop(socket.AF_INET6, packet[24:40])
        else:
            return None
        udp = packet[start:]
        if len(udp) < 8 or struct.unpack("!H", udp[2:4])[0] != 53:
            return None
        return to, udp[8:]

    def __exit__(self, *exc):
        time.sleep(0.3)  # the last datagrams
        self.done = True
        self.thread.join()
        self.sock.close()


def query_problem(payload):
    """Why `payload` is not a well-formed DNS query, or None."""
    try:
        msg = dns.message.from_wire(payload)
    except Exception as e:  # any failure to decode is the finding
        return f"does not decode ({type(e).__name__}: {e})"
    if msg.flags & dns.flags.QR:
        return "a response, not a query"
    if msg.opcode() != dns.opcode.QUERY or len(msg.question) != 1:
        return "not a standard query of one question"
    if msg.answer or msg.authority:
        return "a query carrying records"
    return None


LEAKNS = {"203.0.113.217", "203.0.113.218", "203.0.113.219"}
# Runs per way of closing: whether a descriptor of the sub-trace takes the
# place of standard output depends on timing, so one clean run proves little.
CLOSED_FDS_RUNS = 3


def closed_fds(zorvik):
    problems, shown = [], b""
    for closes in ("<&- >&- 2>&-", "<&- >&-"):
        for attempt in range(1, CLOSED_FDS_RUNS + 1):
            label = f"[{closes}, run {attempt}]"
            with Capture() as cap:
                proc = subprocess.run(
                    ["/bin/sh", "-c",
                     f'exec "$0" -color=false www.leak.lab. {closes}', zorvik],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    timeout=HANG_GUARD_SECONDS)
            # The report could not be written: standard output was closed.
            if proc.returncode != 1:
                problems.append(f"{label} exit status {proc.returncode}, want 1")
            if not any(to in LEAKNS and b"leakns" in p
                       for to, p in cap.datagrams):
                problems.append(f"{label} no query of the A sub-trace reached "
                                "leakns.lab.'s servers: the scenario did not run")
            for to, payload in cap.datagrams:
                why = query_problem(payload)
                if why:
                    problems.append(f"{label} to {to}: {why}: {payload[:80]!r}")
            shown += f"{label} {len(cap.datagrams)} datagrams to port 53\n".encode()
    return problems, shown


def deadline(zorvik):
    status, out, _ = run(zorvik, "-color=false", *DEADLINE_TIMEOUT,
                         SLOW_NAME, timeout=HANG_GUARD_SECONDS)
    lines = text(out).rstrip("\n").split("\n")
    problems = []
    if status != 1:
        problems.append(f"exit status {status}, want 1")
    if lines[-1] != DEADLINE:
        problems.append(f"last line {lines[-1]!r}, want {DEADLINE!r}")
    # What was printed before the deadline stays: the first steps' reports.
    if "d1.slow.lab. 300 NS c96.s1.chain.lab. (no glue)" not in lines:
        problems.append("the report of step 3 (the referral to d1) is missing")
    if any(l.startswith(SLOW_NAME + "\t") for l in lines):
        problems.append("an answer came although each step takes 6.7 s")
    return problems, out


SCENARIOS = {f.__name__: f for f in
             (wide, spread, step_cap, budget, junk_id, control_bytes,
              closed_fds, deadline)}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in SCENARIOS:
        sys.exit(f"usage: hostile.py ZORVIK {{{','.join(SCENARIOS)}}}")
    zorvik, name = sys.argv[1], sys.argv[2]
    problems, out = SCENARIOS[name](zorvik)
    if problems:
        shown = text(out)
        if len(shown) > 6000:
            shown = shown[:3000] + "\n[...]\n" + shown[-3000:]
        sys.exit(f"hostile {name}:\n  " + "\n  ".join(problems) +
                 "\noutput:\n" + shown)
    print(f"hostile {name}: ok")


if __name__ == "__main__":
    main()
