"""Reads a tcpdump capture of loopback DNS traffic and pairs queries with replies.

Only what the benchmark needs: pcap files with nanosecond stamps (tcpdump
--time-stamp-precision=nano), Ethernet framing (Linux loopback), IPv4 and
IPv6 without extension headers, UDP to or from port 53, and of the DNS
message its ID, QR bit and first question.
"""

import ipaddress
import struct
from dataclasses import dataclass, field

_NANO_MAGIC = 0xA1B23C4D
_MICRO_MAGIC = 0xA1B2C3D4
_LINK_ETHERNET = 1
_UDP = 17


@dataclass
class Datagram:
    """One DNS datagram seen on the wire; `ts` in seconds (CLOCK_REALTIME)."""

    ts: float
    src: str
    sport: int
    dst: str
    dport: int
    id: int
    qr: bool
    qname: str  # lower-cased, fully qualified; "" when unreadable
    qtype: int


@dataclass
class Exchange:
    """A query and the first reply with its ID to its socket (None if none)."""

    query: Datagram
    reply: Datagram | None = None
    later: list = field(default_factory=list)  # replies after the first

    @property
    def server(self) -> str:
        return self.query.dst

    @property
    def sent(self) -> float:
        return self.query.ts

    @property
    def rtt(self) -> float | None:
        return None if self.reply is None else self.reply.ts - self.query.ts


def _name(msg: bytes, at: int) -> tuple[str, int]:
    """The question name at `at` (never compressed in a question) and its end."""
    labels = []
    while at < len(msg):
        n = msg[at]
        at += 1
        if n == 0:
            return ".".join(labels).lower() + ".", at
        if n & 0xC0:
            return "", len(msg)
        labels.append(msg[at:at + n].decode("ascii", "backslashreplace"))
        at += n
    return "", len(msg)


def _dns(ts, src, sport, dst, dport, msg: bytes) -> Datagram | None:
    if len(msg) < 12:
        return None
    ident, flags, qdcount = struct.unpack("!HHH", msg[:6])
    qname, qtype = "", 0
    if qdcount:
        qname, end = _name(msg, 12)
        if end + 2 <= len(msg):
            qtype = struct.unpack("!H", msg[end:end + 2])[0]
    return Datagram(ts, src, sport, dst, dport, ident, bool(flags & 0x8000),
                    qname, qtype)


def read(path: str) -> list[Datagram]:
    """Every DNS-over-UDP datagram of the capture at `path`, in capture order."""
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    if magic not in (_NANO_MAGIC, _MICRO_MAGIC):
        raise ValueError(f"{path}: not a little-endian pcap file")
    scale = 1e-9 if magic == _NANO_MAGIC else 1e-6
    linktype = struct.unpack("<I", data[20:24])[0]
    if linktype != _LINK_ETHERNET:
        raise ValueError(f"{path}: link type {linktype}, want Ethernet")
    out, at = [], 24
    while at + 16 <= len(data):
        sec, frac, caplen, _ = struct.unpack("<IIII", data[at:at + 16])
        frame = data[at + 16:at + 16 + caplen]
        at += 16 + caplen
        ts = sec + frac * scale
        ethertype = struct.unpack("!H", frame[12:14])[0]
        ip = frame[14:]
        if ethertype == 0x0800 and len(ip) >= 20 and ip[9] == _UDP:
            header = (ip[0] & 0x0F) * 4
            src = str(ipaddress.IPv4Address(ip[12:16]))
            dst = str(ipaddress.IPv4Address(ip[16:20]))
            udp = ip[header:]
        elif ethertype == 0x86DD and len(ip) >= 40 and ip[6] == _UDP:
            src = ipaddress.IPv6Address(ip[8:24]).compressed
            dst = ipaddress.IPv6Address(ip[24:40]).compressed
            udp = ip[40:]
        else:
            continue
        if len(udp) < 8:
            continue
        sport, dport = struct.unpack("!HH", udp[:4])
        if 53 not in (sport, dport):
            continue
        d = _dns(ts, src, sport, dst, dport, udp[8:])
        if d is not None:
            out.append(d)
    return out


def exchanges(datagrams: list[Datagram]) -> list[Exchange]:
    """Queries (to port 53) paired with their replies by addresses, client
    port and ID, in order of sending."""
    open_ = {}
    out = []
    for d in datagrams:
        if d.dport == 53 and not d.qr:
            x = Exchange(d)
            open_[(d.src, d.sport, d.dst, d.id)] = x
            out.append(x)
        elif d.sport == 53 and d.qr:
            x = open_.get((d.dst, d.dport, d.src, d.id))
            if x is None:
                continue
            if x.reply is None:
                x.reply = d
            else:
                x.later.append(d)
    return out


def peak_in_flight(xs: list[Exchange]) -> int:
    """The most exchanges waiting for their reply at one moment."""
    events = []
    for x in xs:
        events.append((x.sent, 1))
        if x.reply is not None:
            events.append((x.reply.ts, -1))
    peak = level = 0
    for _, step in sorted(events, key=lambda e: (e[0], e[1])):
        level += step
        peak = max(peak, level)
    return peak
