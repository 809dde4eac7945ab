#!/usr/bin/python3
"""forged_responder.py ZONE_FILE PORT — serves the signed zone evil. on
127.0.0.1:PORT, over UDP and TCP, as bench/peer/validate asks: exact names
from the zone, wildcard expansions with the NSEC that proves them, answers
through the DNAME old.evil. with the CNAME a server synthesizes (unsigned),
and one forgery: for a.b.evil. A, the expansion of *.evil. (whose RRSIG
labels field is 1) with the real NSEC *.b.evil. -> c.evil., which shows
b.evil. as the closest encloser, so the expansion cannot be the zone's
answer."""

import socket
import struct
import sys
import threading

import dns.flags
import dns.message
import dns.name
import dns.rdatatype
import dns.rrset
import dns.zone

ZONE = dns.zone.from_file(sys.argv[1], origin="evil.", relativize=False)
RRSIG = dns.rdatatype.RRSIG


def rrsets(name, rdtype):
    """The RRset of `name` and `rdtype` and its RRSIG, owned by `owner`."""
    node = ZONE.get_node(name)
    if node is None:
        return []
    out = []
    data = node.get_rdataset(dns.rdataclass.IN, rdtype)
    if data is not None:
        out.append((data, None))
        sigs = node.get_rdataset(dns.rdataclass.IN, RRSIG, rdtype)
        if sigs is not None:
            out.append((sigs, None))
    return out


def add(section, owner, found):
    for data, _ in found:
        rrset = dns.rrset.RRset(owner, data.rdclass, data.rdtype, data.covers)
        rrset.update(data)
        section.append(rrset)


# What each name below a wildcard is expanded from, and the NSEC that proves
# the name itself does not exist (the forgery's is the real NSEC of a name
# closer than its wildcard).
EXPANSIONS = {
    "x.evil.": ("*.evil.", "old.evil."),       # honest
    "q.b.evil.": ("*.b.evil.", "*.b.evil."),   # honest
    "a.b.evil.": ("*.evil.", "*.b.evil."),     # forged
}


def answer(query):
    reply = dns.message.make_response(query)
    reply.flags |= dns.flags.AA
    q = query.question[0]
    name = q.name.to_text().lower()
    if name in EXPANSIONS:
        wildcard, nsec = EXPANSIONS[name]
        add(reply.answer, q.name, rrsets(dns.name.from_text(wildcard), q.rdtype))
        nsec_name = dns.name.from_text(nsec)
        add(reply.authority, nsec_name, rrsets(nsec_name, dns.rdatatype.NSEC))
        return reply
    dname = dns.name.from_text("old.evil.")
    if q.name.is_subdomain(dname) and q.name != dname:
        # RFC 6672 section 3.1: the DNAME, the CNAME synthesized from it,
        # and the target's answer, which is in this zone.
        add(reply.answer, dname, rrsets(dname, dns.rdatatype.DNAME))
        target = q.name.relativize(dname).concatenate(
            dns.name.from_text("new.evil."))
        reply.answer.append(dns.rrset.from_text(
            q.name, 3600, "IN", "CNAME", target.to_text()))
        add(reply.answer, target, rrsets(target, q.rdtype))
        return reply
    found = rrsets(q.name, q.rdtype)
    if found:
        add(reply.answer, q.name, found)
    else:
        apex = dns.name.from_text("evil.")
        add(reply.authority, apex, rrsets(apex, dns.rdatatype.SOA))
    return reply


def serve_tcp(port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    while True:
        conn, _ = listener.accept()
        with conn:
            try:
                head = conn.recv(2, socket.MSG_WAITALL)
                (length,) = struct.unpack("!H", head)
                query = dns.message.from_wire(
                    conn.recv(length, socket.MSG_WAITALL))
                wire = answer(query).to_wire(max_size=65535)
                conn.sendall(struct.pack("!H", len(wire)) + wire)
            except Exception:  # noqa: BLE001 - a broken connection is dropped
                pass


def main():
    port = int(sys.argv[2])
    threading.Thread(target=serve_tcp, args=(port,), daemon=True).start()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", port))
    while True:
        data, peer = sock.recvfrom(4096)
        try:
            query = dns.message.from_wire(data)
        except Exception:  # noqa: BLE001 - anything unreadable is dropped
            continue
        sock.sendto(answer(query).to_wire(max_size=65535), peer)


main()
