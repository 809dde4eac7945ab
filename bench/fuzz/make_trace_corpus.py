#!/usr/bin/python3
"""Writes the seed corpus of the trace fuzz target: a dozen small simulated
worlds (a question and the replies of the root servers and the fixed
addresses) in the layout trace_fuzz.cc reads, and two hostile shapes: a
glueless referral whose servers' names have one address repeated 200
times, and a reply of 4 KB whose compressed owner names decode to some
55 KB. Every world fits the runner's 4096-octet inputs. Run with the system
python3, which has dnspython."""

import os
import struct

import dns.rdatatype

import make_corpus

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "trace_corpus")

# Reply control bits (see trace_fuzz.cc).
ROOTS, GROUP1, GROUP2, OTHER = 0, 1, 2, 3
KEEP_ID, REFUSE, HIDE_DECODE_ERROR, ECHO_QUESTION = 4, 8, 16, 32
SERVE_ALL, COLOR = 1, 2


def reply(qname, qtype, answer=(), authority=(), additional=(), rcode=0,
          aa=False, ext_rcode=0):
    return make_corpus.reply(qname, qtype, answer, authority, additional,
                             rcode=rcode + (ext_rcode << 4), aa=aa,
                             qid=0x1234).to_wire()


def with_records(wire, section, records):
    """`wire` with the raw `records` appended, counted in `section` (0
    answer, 1 authority, 2 additional); the message must have no later
    section. dnspython keeps an RRset a set, so repeats are written here."""
    at = 6 + 2 * section
    count = struct.unpack("!H", wire[at:at + 2])[0] + len(records)
    return wire[:at] + struct.pack("!H", count) + wire[at + 2:] + b"".join(records)


def a_record(owner, address, ttl=300):
    """An A record in wire form; `owner` is wire octets (a pointer too)."""
    return owner + struct.pack("!HHIH", 1, 1, ttl, 4) + bytes(
        int(x) for x in address.split("."))


POINTER_TO_QUESTION = b"\xc0\x0c"


def long_name(zone):
    """Wire form of a name of 255 octets ending in `zone` (text, dotted)."""
    tail = b"".join(bytes([len(l)]) + l.encode() for l in zone.split(".") if l)
    labels = b""
    while 255 - len(tail) - 1 - len(labels) > 1:
        n = min(63, 255 - len(tail) - 1 - len(labels) - 1)
        labels += bytes([n]) + b"f" * n
    return labels + tail + b"\0"


def world(flags, qtype, name, *replies):
    """replies: (ctl, delay in 4 ms units, datagram)."""
    out = struct.pack("!BHB", flags, dns.rdatatype.from_text(qtype),
                      len(name)) + name.encode()
    for ctl, delay, wire in replies:
        out += struct.pack("!BBH", ctl, delay, len(wire)) + wire
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    ref_example = reply("www.example.com.", "A", authority=[
        ("example.com.", 172800, "NS", "ns1.example.com.", "ns2.example.com.")],
        additional=[("ns1.example.com.", 172800, "A", "198.51.100.1"),
                    ("ns2.example.com.", 172800, "AAAA", "2001:db8::1")])
    answer = reply("www.example.com.", "A", aa=True, answer=[
        ("www.example.com.", 300, "A", "203.0.113.5")])
    cases = {
        "referral_answer": world(0, "A", "www.example.com",
                                 (ROOTS, 5, ref_example),
                                 (GROUP1, 10, answer), (GROUP2, 3, answer)),
        "three_levels": world(COLOR, "A", "www.example.com",
            (ROOTS, 2, reply("www.example.com.", "A", authority=[
                ("com.", 172800, "NS", "a.gtld.test.")], additional=[
                ("a.gtld.test.", 172800, "A", "198.51.100.2")])),
            (GROUP1, 4, reply("www.example.com.", "A", authority=[
                ("example.com.", 3600, "NS", "ns.example.com.")], additional=[
                ("ns.example.com.", 3600, "A", "198.51.100.5"),
                ("ns.example.com.", 3600, "AAAA", "2001:db8::2")])),
            (GROUP2, 6, answer)),
        "cname_loop": world(0, "A", "www.example.com",
            (ROOTS, 1, reply("www.example.com.", "A", answer=[
                ("www.example.com.", 60, "CNAME", "alias.example.net."),
                ("alias.example.net.", 60, "CNAME", "www.example.com.")]))),
        "glueless": world(0, "AAAA", "host.example.org",
            (ROOTS, 2, reply("host.example.org.", "AAAA", authority=[
                ("example.org.", 172800, "NS", "ns.example.net.",
                 "ns.glueless.example.org.")])),
            (GROUP1, 2, answer)),
        "truncated": world(0, "A", "www.example.com",
                           (ROOTS, 5, ref_example[:-9]),
                           (ROOTS | HIDE_DECODE_ERROR, 7, ref_example[:-9]),
                           (GROUP1, 1, answer[:40])),
        "timeouts_refused": world(0, "A", "www.example.com",
                                  (ROOTS, 200, ref_example),
                                  (ROOTS | REFUSE, 3, b""),
                                  (GROUP1 | KEEP_ID, 2, answer),
                                  (GROUP2, 124, answer)),
        "other_address": world(SERVE_ALL, "A", "www.example.com",
            (ROOTS, 3, reply("www.example.com.", "A", authority=[
                ("example.com.", 172800, "NS", "ns.elsewhere.test.")],
                additional=[("ns.elsewhere.test.", 172800, "A",
                             "203.0.113.9")])),
            (OTHER | ECHO_QUESTION, 9, answer)),
        "nxdomain": world(0, "MX", "nope.example",
            (ROOTS, 4, reply("nope.example.", "MX", rcode=3, aa=True,
                             authority=[("example.", 900, "SOA",
                                         "ns.example. host.example. 1 7200 "
                                         "3600 1209600 300")]))),
        "badcookie": world(COLOR, "TXT", "example.com.",
                           (ROOTS, 1, reply("example.com.", "TXT",
                                            rcode=7, ext_rcode=1))),
        "upward_referral": world(0, "A", "a.b.c.d.example",
            (ROOTS, 2, reply("a.b.c.d.example.", "A", authority=[
                ("example.", 172800, "NS", "ns.example.")], additional=[
                ("ns.example.", 172800, "A", "198.51.100.3")])),
            (GROUP1, 2, reply("a.b.c.d.example.", "A", authority=[
                (".", 518400, "NS", "a.root-servers.net.")]))),
        "escaped_name": world(0, "A", "we\\.ird\\032name.example",
                              (ROOTS, 2, ref_example)),
    }
    # Hostile shapes. The roots refer example.com. to six servers without
    # glue whose names (one label deeper, so that the roots' second reply
    # answers their A lookups) have one address 200 times over.
    glueless = [f"ns{i}.dns.example.net." for i in range(1, 7)]
    repeated = with_records(
        make_corpus.reply("ns1.dns.example.net.", "A", aa=True, edns=False,
                          qid=0x1234).to_wire(),
        0, [a_record(POINTER_TO_QUESTION, "198.51.100.5")] * 200)
    cases["repeated_address"] = world(SERVE_ALL, "A", "www.example.com",
        (ROOTS, 2, reply("www.example.com.", "A", authority=[
            ("example.com.", 172800, "NS", *glueless)])),
        (ROOTS | ECHO_QUESTION, 3, repeated),
        (GROUP2, 4, answer))
    # The answer, then 220 additional records: the first owns a name of 255
    # octets, the others point at it (16 octets each on the wire).
    base = make_corpus.reply("www.example.com.", "A", aa=True, edns=False,
                             qid=0x1234, answer=[("www.example.com.", 300,
                                                  "A", "203.0.113.5")]).to_wire()
    to_long_name = struct.pack("!H", 0xC000 | len(base))
    fat = with_records(base, 2,
                       [a_record(long_name("example.com"), "203.0.113.6")] +
                       [a_record(to_long_name, "203.0.113.6")] * 219)
    cases["fat_reply"] = world(COLOR, "A", "www.example.com", (ROOTS, 3, fat))
    for name, data in cases.items():
        assert len(data) <= 4096, (name, len(data))
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
