"""Parses zorvik's trace report (run with -color=false)."""

import re
from dataclasses import dataclass

_STEP = re.compile(r"^(\d+) - query (\S*) (\S+):")
_SERVER = re.compile(
    r"^  - (\d+) bytes in ([0-9.]+)ms \+ "
    r"(0ms \(from glue\)|0ms \(from cache\)|[0-9.]+ms) lookup on "
    r"([^(]*)\(([^)]*)\)(?:: (.*))?$")
_BEST = re.compile(r"^;; Cold best path time: (\S+)$")
_UNITS = {"ns": 1e-9, "µs": 1e-6, "us": 1e-6, "ms": 1e-3, "s": 1.0}

# The record types the benchmark asks for.
TYPES = {"A": 1, "NS": 2, "CNAME": 5, "MX": 15, "AAAA": 28}


@dataclass
class ServerLine:
    step: int
    qname: str  # lower-cased, as asked in that step
    qtype: int
    size: int
    rtt: float  # seconds, as reported (10 µs resolution)
    lookup: float  # seconds; 0 for glue and cache
    server: str
    addr: str
    error: str | None


@dataclass
class Trace:
    lines: list
    best: float | None  # the cold best path time, seconds
    steps: int


def duration(text: str) -> float:
    """Seconds of a duration text such as "2.289169ms" or "330.871µs"."""
    m = re.fullmatch(r"([0-9.]+)(ns|µs|us|ms|s)", text)
    if not m:
        raise ValueError(f"unreadable duration {text!r}")
    return float(m.group(1)) * _UNITS[m.group(2)]


def parse(text: str) -> Trace:
    lines, best, step, qname, qtype = [], None, 0, "", 0
    for row in text.splitlines():
        if m := _STEP.match(row):
            step = int(m.group(1))
            qtype = TYPES.get(m.group(2), 0)
            qname = m.group(3).lower()
        elif m := _SERVER.match(row):
            lookup = m.group(3)
            lines.append(ServerLine(
                step, qname, qtype, int(m.group(1)), float(m.group(2)) / 1e3,
                0.0 if lookup.startswith("0ms (") else float(lookup[:-2]) / 1e3,
                m.group(4), m.group(5), m.group(6)))
        elif m := _BEST.match(row):
            best = duration(m.group(1))
    return Trace(lines, best, step)
