#!/usr/bin/python3
"""Writes the seed corpus of the DNSSEC fuzz target (dnssec_fuzz.cc): a
validation time, then records as type, owner index, data length and data.
The keys and signatures are RFC 8080's and RFC 6605's examples, moved to
the target's owner names (so the signatures no longer verify, but every
field is well formed)."""

import base64
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dnssec_corpus")

A, MX, DS, RRSIG, DNSKEY = 1, 15, 43, 46, 48
EXAMPLE, WWW, STAR, DEEP, ROOT = range(5)


def name(text):
    out = b""
    for label in text.rstrip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def record(rtype, owner, rdata):
    return struct.pack("!HBH", rtype, owner, len(rdata)) + rdata


def dnskey(flags, alg, key):
    return struct.pack("!HBB", flags, 3, alg) + base64.b64decode(key)


def rrsig(covered, alg, labels, tag, signature):
    return (struct.pack("!HBBIIIH", covered, alg, labels, 3600, 1440021600,
                        1438207200, tag) + name("example.") +
            base64.b64decode(signature))


SEEDS = {
    "ed25519_mx": struct.pack("!I", 1439000000) + b"".join([
        record(MX, EXAMPLE, struct.pack("!H", 10) + name("mail.example.")),
        record(DNSKEY, EXAMPLE, dnskey(
            257, 15, "l02Woi0iS8Aa25FQkUd9RMzZHJpBoRQwAQEX1SxZJA4=")),
        record(RRSIG, EXAMPLE, rrsig(
            MX, 15, 1, 3613,
            "Edk+IB9KNNWg0HAjm7FazXyrd5m3Rk8zNZbvNpAcM+eysqcUOMIjWoevFkj"
            "H5GaMWeG96GUVZu6ECKOQmemHDg==")),
        record(DS, EXAMPLE, struct.pack("!HBB", 3613, 15, 2) + bytes.fromhex(
            "3aa5ab37efce57f737fc1627013fee07"
            "bdf241bd10f3b1964ab55c78e79a304b")),
    ]),
    "ecdsa_wildcard": struct.pack("!I", 1282000000) + b"".join([
        record(A, DEEP, bytes([192, 0, 2, 1])),
        record(DNSKEY, EXAMPLE, dnskey(
            257, 13, "GojIhhXUN/u4v54ZQqGSnyhWJwaubCvTmeexv7bR6edb"
                     "krSqQpF64cYbcB7wNcP+e+MAnLr+Wi9xMWyQLc8NAA==")),
        record(RRSIG, DEEP, rrsig(
            A, 13, 1, 55648,
            "qx6wLYqmh+l9oCKTN6qIc+bw6ya+KJ8oMz0YP107epXA"
            "yGmt+3SNruPFKG7tZoLBLlUzGGus7ZwmwWep666VCw==")),
    ]),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for seed, data in SEEDS.items():
        with open(os.path.join(OUT, seed), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
