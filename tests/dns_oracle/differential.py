#!/usr/bin/python3
"""Differential check of the message decoder against dnspython.

Usage: differential.py ORACLE_DUMP [--seed N] [--mutants N] [--show N]

Builds a corpus of replies with dnspython (many record types, compressed the
way dnspython writes them), mutates them (truncations, bit flips, count
changes, pointer games, length changes), decodes every datagram with both
decoders and compares:
  - both accept or both reject;
  - when both accept: the same questions, and per record the same section,
    owner (wire form and text), type, class, TTL and RDATA, where the RDATA
    is compared twice: our uncompressed RDATA octets against dnspython's
    uncompressed wire form, and our RDATA text read back by dnspython's text
    parser against dnspython's own decoding.
Exits 1 and prints the first mismatches when anything differs other than the
deliberate differences listed below.

dnspython's message reader (dns.message.from_wire) applies message-level
policies that are not decoding: it pulls OPT and TSIG records out of the
additional section (rejecting misplaced or repeated ones, and every TSIG
record without a key), reinterprets UPDATE messages, sets TTLs above
2^31-1 to 0 and decodes the data of some types by class. Our decoder keeps
every record as it stands and decodes record data by type alone. So the
reference here walks the message with dnspython's own readers for names
(dns.name.from_wire_parser) and record data (dns.rdata.from_wire_parser,
class IN for every record) in RFC 1035 section order.
"""

import argparse
import collections
import random
import struct
import subprocess
import sys

import dns.exception
import dns.message
import dns.name
import dns.rdata
import dns.rdataclass
import dns.rdatatype
import dns.rrset
import dns.tokenizer
import dns.wire

# Deliberate differences, each with its reason. Those marked "reference"
# are built into the reference reader below; the others are tolerated when
# they show.

# Reference: record types dnspython reads as opaque data whose data are
# domain names (the mail types of RFC 1035, TALINK); the reference reads them
# with dnspython's name reader. Type -> number of names.
NAME_TYPES = {3: 1, 4: 1, 7: 1, 8: 1, 9: 1, 14: 2, 58: 2}

# Reference: types dnspython does not know whose data have the layout of a
# type it does know (SIG as RRSIG, KEY and RKEY as DNSKEY, UINFO as X25,
# RESINFO as TXT, TA as DS).
SAME_LAYOUT = {24: 46, 25: 48, 57: 48, 100: 19, 261: 16, 32768: 43}

# Reference: a record with RDLENGTH 0 is accepted with empty data whatever
# its type (the form dynamic update uses for deletions); dnspython's readers
# reject empty data for types with fields. Our text for it is "\# 0".

# Tolerated: datagrams that dnspython rejects and we accept, by the
# exception dnspython raises.
TOLERATED_REJECTIONS = {
    "NameReadsPastPointer":
        "after a name that followed a pointer, dnspython goes on after the "
        "furthest octet the name read; when the labels reached through the "
        "pointer lie beyond the pointer itself, that is not where RFC 1035 "
        "goes on (after the pointer), which is where we do",
    "BadPointer":
        "dnspython requires every compression pointer to point before the "
        "previous one; we follow forward pointers too (RFC 1035 does not "
        "forbid them) and stop loops by counting pointers",
    "PointerChainTooLong":
        "dnspython follows at most 16 pointers in one name, we follow up to "
        "126",
}

# Tolerated: types whose data we keep as they are (generic form) while
# dnspython checks them, so dnspython may reject what we accept.
OPAQUE_TO_US = {11: "WKS", 22: "NSAP"}

# Tolerated: data that does not fit its type's layout in a way our record
# data reader leaves to the text form (SVCB parameters, type bitmaps, EDNS
# options, IPSECKEY gateways of unknown type, LOC of another version) is
# kept and shown in the generic form; dnspython rejects the datagram. Seen
# as: dnspython fails in a record of type T and our record of type T is in
# the generic form.

# Tolerated: checks dnspython makes on the meaning of fields whose wire
# layout is fine; we show such data as it stands.
CONTENT_CHECKS = {
    27: "GPOS: dnspython requires the strings to be numbers in range",
    43: "DS: dnspython requires the digest length of the digest type",
    59: "CDS: as DS",
    32768: "TA: as DS",
    32769: "DLV: as DS",
    63: "ZONEMD: dnspython requires the digest length of the hash",
    257: "CAA: dnspython requires a tag of letters and digits",
}

# Text compared with dnspython's own text instead of its text reader.
TEXT_AS_DNSPYTHON = {
    29: "LOC: dnspython's reader rounds through floating point and can be "
        "off by one centimetre",
    # dnspython's text reader takes these character strings as Unicode, so
    # an escaped octet above 127 would come back as two octets of UTF-8.
    13: "HINFO", 19: "X25", 20: "ISDN", 35: "NAPTR", 100: "UINFO",
    257: "CAA",
    42: "APL: see RAW_OCTETS",
}

# LOC and APL data are compared with the octets of the datagram: dnspython
# writes them in a normal form (LOC size and precision fields, APL addresses
# without trailing zero octets), and their text with its text.
RAW_OCTETS = {29, 42}

# Types with a type bitmap, and the number of fields before it. A bitmap
# that is not in its normal form (empty windows, trailing zero octets,
# repeated windows) has a text form that means the same set of types but
# other octets, so the bitmap is compared as a set of types; dnspython's
# text reader also refuses type 0 in a bitmap, which we show as "None".
BITMAP_TYPES = {47: 1, 50: 5, 62: 2}

# SVCB and HTTPS (types 64 and 65):
# - dnspython keeps SvcParams in a mapping, so a key repeated in the data
#   is written once; such data are compared with the datagram's octets.
# - dnspython's writer escapes an alpn id's \DDD escapes once more
#   (alpn="h2,\\145"), which its own reader, following RFC 9460 appendix
#   A.1, reads back as the digits; our text is read back, not compared.
SVCB_TYPES = {64, 65}

# Our record-type table, mnemonic -> number, as the dump program prints it
# (filled in by main); it also has mnemonics dnspython does not know.
OUR_TYPES = {}

# URI: dnspython reads the target text as Unicode, so an escaped octet
# above 127 becomes two octets of UTF-8; its tokenizer reads our text here.
URI = 256

# Tolerated text: an empty final key, digest or certificate field is
# written as nothing, which dnspython's text reader refuses. Checked by
# adding one octet to the field on both sides.

# Tolerated: types that dnspython keeps as opaque data (beyond NAME_TYPES
# and SAME_LAYOUT) while we check their fields, so we may reject what it
# accepts; their data are compared as octets only.


def opaque_to_dnspython(rdtype):
    return (rdtype not in NAME_TYPES and rdtype not in SAME_LAYOUT and
            dns.rdata.get_rdata_class(dns.rdataclass.IN, rdtype)
            is dns.rdata.GenericRdata)


# ---------------------------------------------------------------- corpus

def generic(*names):
    """The generic text form of RDATA made of the given names."""
    wire = b"".join(dns.name.from_text(n).to_wire() for n in names)
    return r"\# %d %s" % (len(wire), wire.hex())


def generic_as(rdtype, text):
    """The generic text form of data that has the layout of `rdtype`."""
    wire = dns.rdata.from_text("IN", rdtype, text).to_wire()
    return r"\# %d %s" % (len(wire), wire.hex())


RECORDS = [
    # (owner, type, rdata text...) -- class IN, written by dnspython.
    ("www.example.com.", "A", "198.51.100.7"),
    ("www.example.com.", "AAAA", "2001:db8::7", "::ffff:203.0.113.1"),
    ("example.com.", "NS", "ns1.example.com.", "NS2.Example.NET."),
    ("alias.example.com.", "CNAME", "www.example.com."),
    ("example.com.", "SOA", "ns1.example.com. host\\.master.example.com. "
     "2024010101 7200 3600 1209600 300"),
    ("example.com.", "MX", "10 mail.example.com.", "0 ."),
    ("example.com.", "TXT", '"v=spf1 -all"', '"a" "b c" "\\"quoted\\""',
     '"\\255\\000"'),
    ("7.100.51.198.in-addr.arpa.", "PTR", "www.example.com."),
    ("example.com.", "HINFO", '"PDP-11" "UNIX"'),
    ("example.com.", "MINFO", generic("rm.example.com.", "em.example.com.")),
    ("example.com.", "RP", "admin.example.com. info.example.com."),
    ("example.com.", "AFSDB", "1 afs.example.com."),
    ("example.com.", "X25", '"311061700956"'),
    ("example.com.", "ISDN", '"150862028003217" "004"'),
    ("example.com.", "RT", "10 relay.example.com."),
    ("example.com.", "NSAP", "0x47000580005a0000000001e133ffffff00016100"),
    ("example.com.", "PX", "10 map822.example.com. mapx400.example.com."),
    ("example.com.", "GPOS", "-32.6882 116.8652 10.0"),
    ("example.com.", "LOC", "52 22 23.000 N 4 53 32.000 E -2.00m 0.00m "
     "10000m 10m", "0 0 0.5 S 0 0 0 W 100000m 1m 1m 1m"),
    ("_sip._udp.example.com.", "SRV", "10 5 5060 sip.example.com."),
    ("example.com.", "NAPTR",
     '100 10 "U" "E2U+sip" "!^.*$!sip:info@example.com!" .'),
    ("example.com.", "KX", "10 kx.example.com."),
    ("example.com.", "CERT", "PGP 0 0 dGVzdA=="),
    ("example.com.", "DNAME", "example.net."),
    ("example.com.", "APL", "1:192.168.32.0/21 !1:192.168.38.0/28",
     "2:2001:db8::/32"),
    ("example.com.", "DS", "370 13 2 BE74359954660069D5C63D200C39F560"
     "3827D7DD02B56F120EE9F3A86764247C"),
    ("example.com.", "SSHFP", "4 2 123456789abcdef67890123456789abcdef67890"
     "123456789abcdef123456789abcd"),
    ("example.com.", "IPSECKEY", "10 1 2 198.51.100.1 AQNRU3mG7TVTO2BkR47usntb",
     "10 3 2 gw.example.com. AQNRU3mG7TVTO2BkR47usntb",
     "10 0 2 . AQNRU3mG7TVTO2BkR47usntb"),
    ("example.com.", "RRSIG", "A 13 2 3600 20250101000000 20241201000000 "
     "12345 example.com. dGVzdHNpZ25hdHVyZWRhdGE="),
    ("example.com.", "NSEC", "b.example.com. A NS SOA RRSIG NSEC DNSKEY "
     "TYPE1234"),
    ("example.com.", "DNSKEY", "257 3 13 mdsswUyr3DPW132mOi8V9xESWE8jTo0d"
     "xCjjnopKl+GqJxpVXckHAeF+KkxLbxILfDLUT0rAK9iUzy1L53eKGQ=="),
    ("example.com.", "DHCID", "AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA="),
    ("example.com.", "NSEC3", "1 1 12 aabbccdd 2vptu5timamqttgl4luu9kg21e0"
     "aor3s A RRSIG"),
    ("example.com.", "NSEC3PARAM", "1 0 0 -", "1 1 12 aabbccdd"),
    ("_443._tcp.example.com.", "TLSA", "3 1 1 0123456789abcdef0123456789"
     "abcdef0123456789abcdef0123456789abcdef"),
    ("example.com.", "SMIMEA", "3 1 1 0123456789abcdef"),
    ("example.com.", "HIP", "2 200100107B1A74DF365639CC39F1D578 "
     "AwEAAbdxyhNuSutc5EMzxTs9LBPCIkOFH8cIvM4p9+LrV4e19WzK00+CI6zBCQTdtWsu"
     "xKbWIy87UOoJTwkUs7lBu+Upr1gsNrut79ryra+bSRGQb1slImA8YVJyuIDsj7kwzG7j"
     "nERNqnWxZ48AWkskmdHaVDP4BcelrTI3rMXdXF5D rvs.example.com."),
    ("example.com.", "CDS", "0 0 0 00"),
    ("example.com.", "CDNSKEY", "0 3 0 AA=="),
    ("example.com.", "OPENPGPKEY", "dGVzdA=="),
    ("example.com.", "CSYNC", "66 3 A NS AAAA"),
    ("example.com.", "ZONEMD", "2018031900 1 1 c68090d90a7aed71"
     "6bc459f9340e3d7c1370d4d24b7e2fc3a1ddc0b9a87153b9a9713b3c9ae5cc27"
     "777f98b8e730044c"),
    ("example.com.", "SVCB", "0 svc.example.net.",
     '1 . alpn="h2,h3" no-default-alpn port=8443 ipv4hint=198.51.100.1 '
     'ech=AQID ipv6hint=2001:db8::1 mandatory=alpn,port'),
    ("example.com.", "HTTPS", "1 . alpn=h2 key65333=abc"),
    ("example.com.", "SPF", '"v=spf1 ip4:198.51.100.0/24 -all"'),
    ("example.com.", "NID", "10 0014:4fff:ff20:ee64"),
    ("example.com.", "L32", "10 10.1.2.0"),
    ("example.com.", "L64", "10 2001:0db8:1140:1000"),
    ("example.com.", "LP", "10 l64-subnet.example.com."),
    ("example.com.", "EUI48", "00-00-5e-00-53-2a"),
    ("example.com.", "EUI64", "00-00-5e-ef-10-00-00-2a"),
    ("example.com.", "URI", '10 1 "ftp://ftp1.example.com/public"'),
    ("example.com.", "CAA", '0 issue "ca.example.net"',
     '128 tbs "Unknown"'),
    ("example.com.", "AVC", '"app-name:WOLFGANG|app-class:OAM"'),
    ("example.com.", "AMTRELAY", "0 0 0 .", "10 1 1 203.0.113.15",
     "10 0 2 2001:db8::15", "128 1 3 amtrelays.example.com."),
    ("example.com.", "TA", generic_as("DS", "370 13 1 BE74359954660069D5C63D20"
                                      "0C39F5603827D7DD")),
    ("example.com.", "TYPE25", generic_as("DNSKEY", "256 3 8 AwEAAQ==")),
    ("example.com.", "TYPE24", generic_as("RRSIG", "A 8 2 60 20250101000000 "
                                       "20241201000000 1 example. AAAA")),
    ("example.com.", "TYPE58", generic("a.example.", "b.example.")),
    ("example.com.", "TYPE100", generic_as("X25", '"some info"')),
    ("example.com.", "TYPE101", r"\# 4 000003e8"),
    ("example.com.", "TYPE30", r"\# 12 016d076578616d706c650062"),
    ("example.com.", "DLV", "370 13 1 BE74359954660069D5C63D200C39F5603827D7DD"),
    ("example.com.", "NINFO", '"a" "b"'),
    ("example.com.", "NULL", r"\# 3 616263"),
    ("example.com.", "WKS", "198.51.100.1 6 25 80"),
    ("example.com.", "NSAP-PTR", "nsap.example.com."),
    # Types dnspython does not know are carried in the generic form.
    ("example.com.", "MB", generic("madrid-host.example.com.")),
    ("example.com.", "MG", generic("abc.example.com.")),
    ("example.com.", "MR", generic("a.")),
    ("example.com.", "MD", generic("md.example.com.")),
    ("example.com.", "MF", generic(".")),
    ("example.com.", "TYPE65400", r"\# 3 abcdef", r"\# 0"),
    ("example.com.", "TYPE41234", r"\# 2 0000"),
]


def build_valid(rng):
    """Replies written by dnspython, one per record group and some mixes."""
    out = []
    for owner, rdtype, *texts in RECORDS:
        try:
            rrset = dns.rrset.from_text(owner, 3600, "IN", rdtype, *texts)
        except Exception as e:  # a row this dnspython cannot build
            sys.exit(f"corpus row {owner} {rdtype}: {e!r}")
        out.append(reply(owner, rdtype, [rrset], [], [],
                         edns=len(out) % 2 == 0))
    # Referral with glue, CNAME chains, NXDOMAIN, escaped and long names.
    ns = dns.rrset.from_text("com.", 172800, "IN", "NS",
                             "a.gtld-servers.net.", "b.gtld-servers.net.")
    glue = [dns.rrset.from_text("a.gtld-servers.net.", 172800, "IN", "A",
                                "198.51.100.30"),
            dns.rrset.from_text("a.gtld-servers.net.", 172800, "IN", "AAAA",
                                "2001:db8::30")]
    out.append(reply("www.example.com.", "A", [], [ns], glue))
    chain = [dns.rrset.from_text("Www.Example.COM.", 300, "IN", "CNAME",
                                 "web.example.net."),
             dns.rrset.from_text("web.example.net.", 60, "IN", "A",
                                 "203.0.113.7")]
    out.append(reply("Www.Example.COM.", "A", chain, [], []))
    soa = dns.rrset.from_text("example.com.", 900, "IN", "SOA",
                              "ns1.example.com. hostmaster.example.com. 1 2 "
                              "3 4 5")
    out.append(reply("nope.example.com.", "A", [], [soa], [], rcode=3))
    odd = "a\\.b\\032c\\255\\000\\\"\\;\\@\\(\\)\\$\\'.example."
    out.append(reply(odd, "PTR", [dns.rrset.from_text(
        odd, 1, "IN", "PTR", odd)], [], []))
    long_name = ".".join(["x" * 63] * 3 + ["y" * 61]) + "."
    out.append(reply(long_name, "TXT", [dns.rrset.from_text(
        long_name, 0xFFFFFFFF, "IN", "TXT", '"max ttl"')], [], []))
    # Everything in one message, shuffled over the sections.
    rrsets = []
    for owner, rdtype, *texts in RECORDS:
        rrsets.append(dns.rrset.from_text(owner, rng.randrange(1 << 32),
                                          "IN", rdtype, *texts))
    rng.shuffle(rrsets)
    third = len(rrsets) // 3
    out.append(reply("example.com.", "ANY", rrsets[:third],
                     rrsets[third:2 * third], rrsets[2 * third:]))
    return out


def reply(qname, qtype, answer, authority, additional, rcode=0, edns=True):
    q = dns.message.make_query(qname, qtype, use_edns=0 if edns else None,
                               want_dnssec=edns)
    q.id = 0x2a2a
    r = dns.message.make_response(q)
    r.set_rcode(rcode)
    r.answer.extend(answer)
    r.authority.extend(authority)
    r.additional.extend(additional)
    return r.to_wire(max_size=65535)


def name_offsets(wire):
    """Offsets where a name starts, found by walking the message."""
    offsets = []
    try:
        p = dns.wire.Parser(wire)
        (_, _, qd, an, ns, ar) = p.get_struct("!HHHHHH")
        for _ in range(qd):
            offsets.append(p.current)
            p.get_name()
            p.get_struct("!HH")
        for _ in range(an + ns + ar):
            offsets.append(p.current)
            p.get_name()
            (_, _, _, rdlen) = p.get_struct("!HHIH")
            p.seek(p.current + rdlen)
    except Exception:
        pass
    return offsets


def mutate(wire, rng):
    """One random mutation of `wire`."""
    b = bytearray(wire)
    kind = rng.randrange(8)
    if kind == 0:  # truncation
        return bytes(b[:rng.randrange(len(b))])
    if kind == 1:  # bit flips
        for _ in range(rng.randrange(1, 4)):
            i = rng.randrange(len(b))
            b[i] ^= 1 << rng.randrange(8)
        return bytes(b)
    if kind == 2:  # a section count changed
        i = 4 + 2 * rng.randrange(4)
        v = int.from_bytes(b[i:i + 2], "big")
        v = rng.choice([v + 1, max(v - 1, 0), 0, rng.randrange(65536)])
        b[i:i + 2] = v.to_bytes(2, "big")
        return bytes(b)
    names = [at for at in name_offsets(wire) if at + 2 <= len(b)]
    if kind == 3 and names:  # a name replaced by a pointer
        at = rng.choice(names)
        target = rng.choice([at, at + 2, rng.randrange(len(b) + 4),
                             rng.choice(names), 12])
        b[at:at + 2] = (0xC000 | (target & 0x3FFF)).to_bytes(2, "big")
        return bytes(b)
    if kind == 4 and names:  # a label length or type changed
        at = rng.choice(names)
        b[at] = rng.choice([0x40, 0x80, 0x3F, (b[at] + 1) & 0xFF,
                            max(b[at] - 1, 0), 0xC0])
        return bytes(b)
    if kind == 5:  # a random octet
        b[rng.randrange(len(b))] = rng.randrange(256)
        return bytes(b)
    if kind == 6:  # a record's length field changed
        offsets = record_length_offsets(wire)
        if offsets:
            at = rng.choice(offsets)
            v = int.from_bytes(b[at:at + 2], "big")
            v = rng.choice([v + 1, max(v - 1, 0), 0, v + 2,
                            rng.randrange(600)]) & 0xFFFF
            b[at:at + 2] = v.to_bytes(2, "big")
        return bytes(b)
    # A chunk repeated or removed.
    i = rng.randrange(len(b))
    j = min(len(b), i + rng.randrange(1, 16))
    if rng.randrange(2):
        return bytes(b[:j] + b[i:j] + b[j:])
    return bytes(b[:i] + b[j:])


def record_length_offsets(wire):
    out = []
    try:
        p = dns.wire.Parser(wire)
        (_, _, qd, an, ns, ar) = p.get_struct("!HHHHHH")
        for _ in range(qd):
            p.get_name()
            p.get_struct("!HH")
        for _ in range(an + ns + ar):
            p.get_name()
            p.get_struct("!HHI")
            out.append(p.current)
            (rdlen,) = p.get_struct("!H")
            p.seek(p.current + rdlen)
    except Exception:
        pass
    return out


# ---------------------------------------------------------------- reference


class NamesRdata:
    """Data made of domain names, read with dnspython's name reader."""

    def __init__(self, names):
        self.names = names

    def to_wire(self):
        return b"".join(n.to_wire() for n in self.names)


class EmptyRdata:
    def to_wire(self):
        return b""


class NameReadsPastPointer(Exception):
    pass


def get_name(parser):
    """dnspython's name reader, noting where it resumes at another place
    than RFC 1035 does."""
    wire, i = parser.wire, parser.current
    end = None
    while i < len(wire):
        c = wire[i]
        if c == 0 or c >= 0xC0:
            end = i + (1 if c == 0 else 2)
            break
        if c >= 0x40:
            break
        i += 1 + c
    name = parser.get_name()
    if end is not None and parser.current != end:
        raise NameReadsPastPointer
    return name


def read_rdata(rdtype, parser, rdlen):
    if rdlen == 0:
        return EmptyRdata()
    if rdtype in NAME_TYPES:
        return NamesRdata([get_name(parser)
                           for _ in range(NAME_TYPES[rdtype])])
    layout = SAME_LAYOUT.get(rdtype, rdtype)
    return dns.rdata.from_wire_parser(dns.rdataclass.IN, layout, parser)


def reference(wire):
    """dnspython's reading: ("ok", questions, records) or ("error", name,
    type of the record whose data failed or None).

    questions: (name, type, class); records: (section, name, type, class,
    ttl, rdata) with names as dns.name.Name and rdata with to_wire().
    """
    rdtype = None
    try:
        if len(wire) < 12:
            raise dns.message.ShortHeader
        p = dns.wire.Parser(wire)
        (_, _, qd, an, ns, ar) = p.get_struct("!HHHHHH")
        questions = []
        for _ in range(qd):
            name = get_name(p)
            (qtype, qclass) = p.get_struct("!HH")
            questions.append((name, qtype, qclass))
        records = []
        for section, count in ((1, an), (2, ns), (3, ar)):
            for _ in range(count):
                name = get_name(p)
                (rdtype, rdclass, ttl, rdlen) = p.get_struct("!HHIH")
                raw = wire[p.current:p.current + rdlen]
                with p.restrict_to(rdlen):
                    rd = read_rdata(rdtype, p, rdlen)
                records.append((section, name, rdtype, rdclass, ttl, rd, raw))
                rdtype = None
        return ("ok", questions, records)
    except Exception as e:  # every failure of the reader is a rejection
        return ("error", type(e).__name__, rdtype)


# ---------------------------------------------------------------- ours


def our_types(dump):
    """Our record-type table as the dump program prints it."""
    run = subprocess.run([dump, "--types"], capture_output=True, text=True,
                         check=True)
    table = {}
    for line in run.stdout.splitlines():
        mnemonic, number = line.split("\t")
        table[mnemonic] = int(number)
    if not table:
        sys.exit("dump printed no record types")
    return table


def ours(dump, datagrams):
    """Runs the dump program over all datagrams; one result per datagram."""
    text = "".join(d.hex() + "\n" for d in datagrams)
    run = subprocess.run([dump], input=text, capture_output=True, text=True,
                         check=True)
    results = []
    current = None
    for line in run.stdout.split("\n"):
        if not line:
            continue
        if line == "end":
            results.append(current)
            current = None
        elif line == "ok":
            current = ("ok", [], [])
        elif line.startswith("error "):
            current = ("error", line[len("error "):])
        elif line.startswith("q\t"):
            _, name, rdtype, rdclass = line.split("\t")
            current[1].append((name, int(rdtype), int(rdclass)))
        elif line.startswith("rr\t"):
            _, section, name, rdtype, rdclass, ttl, rdhex, rdtext = \
                line.split("\t", 7)
            current[2].append((int(section), name, int(rdtype), int(rdclass),
                               int(ttl), bytes.fromhex(rdhex), rdtext))
        else:
            sys.exit(f"unexpected dump line: {line!r}")
    if len(results) != len(datagrams):
        sys.exit(f"dump gave {len(results)} results for {len(datagrams)}")
    return results


# ---------------------------------------------------------------- comparison

ESCAPED = set(b'. "\'();@\\')


def name_text(name):
    """The presentation text our decoder must give for a dnspython name."""
    if name == dns.name.root:
        return "."
    out = []
    for label in name.labels[:-1]:
        for c in label:
            if c < 32 or c > 126:
                out.append("\\%03d" % c)
            elif c in ESCAPED:
                out.append("\\" + chr(c))
            else:
                out.append(chr(c))
        out.append(".")
    return "".join(out)


def compare_record(mine, ref):
    """A description of the first difference between two records, or None."""
    (section, name, rdtype, rdclass, ttl, rdwire, rdtext) = mine
    (rsection, rname, rrdtype, rrdclass, rttl, rd, raw) = ref
    if (section, rdtype, rdclass, ttl) != (rsection, rrdtype, rrdclass, rttl):
        return f"fields {(section, rdtype, rdclass, ttl)} != " \
               f"{(rsection, rrdtype, rrdclass, rttl)}"
    if name != name_text(rname):
        return f"owner {name!r} != {name_text(rname)!r}"
    ref_wire = raw if rdtype in RAW_OCTETS else rd.to_wire()
    if rdtype in SVCB_TYPES and rdwire != ref_wire and rdwire == raw:
        return None
    if rdwire != ref_wire:
        return f"rdata {rdwire.hex()} != {ref_wire.hex()}"
    if not ref_wire:
        return None if rdtext == "\\# 0" else f"empty rdata as {rdtext!r}"
    if rdtext.startswith("\\# "):
        # The generic form: data our reader keeps for types it does not
        # know, or that do not fit their type's text form.
        want = "\\# %d %s" % (len(rdwire), rdwire.hex())
        return None if rdtext == want else f"generic {rdtext!r} != {want!r}"
    if opaque_to_dnspython(rdtype):
        return None
    if rdtype in TEXT_AS_DNSPYTHON:
        theirs = rd.to_text()
        return None if rdtext == theirs else f"text {rdtext!r} != {theirs!r}"
    if rdtype in BITMAP_TYPES:
        return compare_bitmap_text(rdtype, rdtext, rd)
    try:
        back = text_to_wire(rdtype, rdtext)
    except Exception as e:
        if empty_final_field(rdtype, rdtext, ref_wire):
            return None
        return f"rdata text {rdtext!r} unreadable: {e!r}"
    if back != ref_wire:
        return f"rdata text {rdtext!r} means {back.hex()}, " \
               f"not {ref_wire.hex()}"
    return None


def type_number(word):
    if word in OUR_TYPES:
        return OUR_TYPES[word]
    return int(dns.rdatatype.from_text(word))


def bitmap_types(rd):
    return sorted(w * 256 + i * 8 + b for (w, bits) in rd.windows
                  for i, octet in enumerate(bits) for b in range(8)
                  if octet & (0x80 >> b))


def compare_bitmap_text(rdtype, text, rd):
    tok = dns.tokenizer.Tokenizer(text)
    fixed = [tok.get().value for _ in range(BITMAP_TYPES[rdtype])]
    words = []
    while not (t := tok.get()).is_eol_or_eof():
        words.append(t.value)
    try:
        back = dns.rdata.from_text(dns.rdataclass.IN, rdtype, " ".join(fixed))
        types = sorted(type_number(w) for w in words)
    except Exception as e:
        return f"rdata text {text!r} unreadable: {e!r}"
    if back.replace(windows=[]).to_wire() != rd.replace(windows=[]).to_wire():
        return f"rdata text {text!r}: fields differ from {rd.to_text()!r}"
    if types != bitmap_types(rd):
        return f"rdata text {text!r}: types {types} != {bitmap_types(rd)}"
    return None


def empty_final_field(rdtype, text, ref_wire):
    for filler in ("AA==", "00"):
        try:
            if text_to_wire(rdtype, text + " " + filler) == ref_wire + b"\0":
                return True
        except Exception:
            pass
    return False


def text_to_wire(rdtype, text):
    """Our RDATA text read back by dnspython's text readers."""
    if rdtype == URI:
        tok = dns.tokenizer.Tokenizer(text)
        head = struct.pack("!HH", tok.get_uint16(), tok.get_uint16())
        target = tok.get().unescape_to_bytes().value
        tok.get_eol()
        return head + target
    if rdtype in NAME_TYPES:
        tok = dns.tokenizer.Tokenizer(text)
        names = [tok.get_name() for _ in range(NAME_TYPES[rdtype])]
        tok.get_eol()
        return NamesRdata(names).to_wire()
    layout = SAME_LAYOUT.get(rdtype, rdtype)
    if layout in (46, 48):  # the type covered of SIG and RRSIG
        words = text.split(" ", 1)
        if words[0] in OUR_TYPES:
            text = f"TYPE{OUR_TYPES[words[0]]} {words[1]}"
    return dns.rdata.from_text(dns.rdataclass.IN, layout, text).to_wire()


TOLERATED = collections.Counter()


def tolerated(reason):
    TOLERATED[reason] += 1
    return None


def compare(mine, ref):
    """None when the two readings agree, else a description."""
    if mine[0] == "error" and ref[0] == "error":
        return None
    if mine[0] == "ok" and ref[0] == "error":
        (_, reason, rdtype) = ref
        if reason in TOLERATED_REJECTIONS:
            return tolerated(reason)
        if rdtype in OPAQUE_TO_US:
            return tolerated("opaque to us")
        if rdtype in CONTENT_CHECKS:
            return tolerated("content check")
        if any(r[2] == rdtype and r[6].startswith("\\# ") for r in mine[2]):
            return tolerated("kept in the generic form")
        return f"we accept, dnspython rejects ({ref[1]} in type {ref[2]})"
    if mine[0] == "error":
        if any(opaque_to_dnspython(r[2]) for r in ref[2]):
            return tolerated("opaque to dnspython")
        return f"we reject ({mine[1]}), dnspython accepts"
    (_, my_questions, my_records) = mine
    (_, ref_questions, ref_records) = ref
    ref_q = [(name_text(n), t, c) for (n, t, c) in ref_questions]
    if my_questions != ref_q:
        return f"questions {my_questions} != {ref_q}"
    if len(my_records) != len(ref_records):
        return f"{len(my_records)} records != {len(ref_records)}"
    for i, (m, r) in enumerate(zip(my_records, ref_records)):
        diff = compare_record(m, r)
        if diff:
            return f"record {i}: {diff}"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dump")
    ap.add_argument("--seed", type=int, default=1035)
    ap.add_argument("--mutants", type=int, default=40,
                    help="mutants per valid message")
    ap.add_argument("--show", type=int, default=10)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    OUR_TYPES.update(our_types(args.dump))

    valid = build_valid(rng)
    datagrams = list(valid)
    for wire in valid:
        for _ in range(args.mutants):
            m = mutate(wire, rng)
            # Mutants of mutants reach deeper.
            if rng.randrange(3) == 0:
                m = mutate(m, rng) if m else m
            datagrams.append(m)

    results = ours(args.dump, datagrams)
    failures = []
    stats = {"both accept": 0, "both reject": 0}
    for i, (d, mine) in enumerate(zip(datagrams, results)):
        ref = reference(d)
        if i < len(valid) and (mine[0] != "ok" or ref[0] != "ok"):
            failures.append((d, f"valid message rejected: ours {mine[:2]}, "
                                f"dnspython {ref[:2]}"))
            continue
        diff = compare(mine, ref)
        if diff:
            failures.append((d, diff))
        elif mine[0] == ref[0]:
            stats["both accept" if mine[0] == "ok" else "both reject"] += 1
    print(f"{len(datagrams)} datagrams: " +
          ", ".join(f"{v} {k}" for k, v in stats.items()) +
          "; accepted by one side only, as listed: " +
          (", ".join(f"{v} {k}" for k, v in sorted(TOLERATED.items()))
           or "none"))
    if stats["both accept"] < len(valid):
        failures.append((b"", "fewer accepted datagrams than valid ones"))
    for d, diff in failures[:args.show]:
        print(f"MISMATCH {diff}\n  datagram {d.hex()}")
    if failures:
        print(f"{len(failures)} mismatches")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
