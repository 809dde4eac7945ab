#!/usr/bin/python3
"""Writes the seed corpus of the decoder fuzz target: a dozen replies of the
kinds a trace meets. Run with the system python3, which has dnspython."""

import os
import sys

import dns.edns
import dns.flags
import dns.message
import dns.rcode
import dns.rrset

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def reply(qname, qtype, answer=(), authority=(), additional=(), rcode=0,
          edns=True, aa=False, qid=0x3d2a):
    """A reply to (qname, qtype) with the given records, each a tuple
    (name, ttl, type, rdata text...); rcode may carry an extended code."""
    q = dns.message.make_query(qname, qtype, want_dnssec=edns,
                               use_edns=0 if edns else None)
    q.id = qid
    r = dns.message.make_response(q)
    r.set_rcode(rcode)
    if aa:
        r.flags |= dns.flags.AA
    for section, rrs in ((r.answer, answer), (r.authority, authority),
                         (r.additional, additional)):
        for name, ttl, rdtype, *texts in rrs:
            section.append(dns.rrset.from_text(name, ttl, "IN", rdtype,
                                               *texts))
    return r


def main():
    os.makedirs(OUT, exist_ok=True)
    cases = {
        "query": dns.message.make_query("example.com.", "A",
                                        want_dnssec=True, use_edns=0),
        "referral_glue": reply("www.example.com.", "A", authority=[
            ("com.", 172800, "NS", "a.gtld-servers.net.",
             "b.gtld-servers.net.")], additional=[
            ("a.gtld-servers.net.", 172800, "A", "198.51.100.30"),
            ("a.gtld-servers.net.", 172800, "AAAA", "2001:db8::30")]),
        "cname_chain": reply("www.example.com.", "A", aa=True, answer=[
            ("www.example.com.", 300, "CNAME", "web.example.net."),
            ("web.example.net.", 60, "A", "203.0.113.7")]),
        "nxdomain_soa": reply("nope.example.com.", "A", rcode=3, aa=True,
                              authority=[("example.com.", 900, "SOA",
                                          "ns1.example.com. hostmaster."
                                          "example.com. 2024010101 7200 "
                                          "3600 1209600 300")]),
        "mx_txt": reply("example.com.", "MX", aa=True, answer=[
            ("example.com.", 3600, "MX", "10 mail.example.com.",
             "20 mx2.example.com."),
            ("example.com.", 3600, "TXT", '"v=spf1 -all" "second string"')]),
        "dnssec": reply("example.com.", "DS", answer=[
            ("example.com.", 86400, "DS",
             "370 13 2 BE74359954660069D5C63D200C39F5603827D7DD02B56F120EE9F3A8"
             "6764247C"),
            ("example.com.", 86400, "RRSIG",
             "DS 8 2 86400 20250101000000 20241201000000 12345 com. "
             "dGVzdHNpZ25hdHVyZWRhdGE=")]),
        "nsec": reply("a.example.com.", "A", rcode=3, authority=[
            ("example.com.", 300, "NSEC", "b.example.com. A NS SOA RRSIG "
             "NSEC DNSKEY TYPE1234")]),
        "srv_naptr": reply("_sip._udp.example.com.", "SRV", answer=[
            ("_sip._udp.example.com.", 60, "SRV", "10 5 5060 sip.example.com."),
            ("example.com.", 60, "NAPTR",
             '100 10 "U" "E2U+sip" "!^.*$!sip:info@example.com!" .')]),
        "no_edns": reply("example.org.", "AAAA", edns=False, answer=[
            ("example.org.", 30, "AAAA", "::ffff:198.51.100.1",
             "2001:db8:0:1::1")]),
        "caa_svcb": reply("example.com.", "HTTPS", answer=[
            ("example.com.", 60, "CAA", '0 issue "ca.example.net"'),
            ("example.com.", 60, "HTTPS",
             '1 . alpn="h2,h3" ipv4hint=198.51.100.1 port=8443')]),
        "unknown_type": reply("example.com.", "TYPE65400", answer=[
            ("example.com.", 60, "TYPE65400", r"\# 3 abcdef")]),
        "escaped_names": reply("a\\.b.example.com.", "PTR", answer=[
            ("a\\.b.example.com.", 60, "PTR", "x\\032y\\255.example.com.")]),
    }
    cases["query"].id = 0x3d2a
    for name, msg in cases.items():
        wire = msg.to_wire()
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(wire)
    # A reply cut inside its last record.
    wire = cases["referral_glue"].to_wire()
    with open(os.path.join(OUT, "truncated"), "wb") as f:
        f.write(wire[:-7])
    return 0


if __name__ == "__main__":
    sys.exit(main())
