#!/usr/bin/env bash
# world_referral.sh — run inside lab/world: the world is up, the root's
# referral for a com name with DO set carries the signed DS of com. and is
# the size of a real one (about a kilobyte or more), the root's key is the
# one of lab/world-trust-anchor, a server answers only for its own zones,
# and the servers that lab/world.conf marks serve their zone's other version
# or answer without AA while the zone's other servers do not.
set -euo pipefail
fail() {
  echo "world_referral: $*" >&2
  exit 1
}

referral="$(dig +dnssec +norec +bufsize=4096 +time=2 +tries=1 @198.41.0.4 www.example.com. A)"
grep -q 'status: NOERROR' <<<"$referral" || fail "no reply from a.root-servers.net.:"$'\n'"$referral"
size="$(sed -n 's/^;; MSG SIZE  rcvd: //p' <<<"$referral")"
[ "$size" -ge 1000 ] || fail "the signed root referral is $size octets, want 1000 or more"
[ "$(grep -cP '^com\.\s+\d+\s+IN\s+NS\s' <<<"$referral")" -eq 13 ] || fail "want com.'s 13 NS records:"$'\n'"$referral"
grep -qP '^com\.\s+\d+\s+IN\s+RRSIG\s+DS ' <<<"$referral" || fail "no signature over com.'s DS:"$'\n'"$referral"
grep -q 'flags: qr;' <<<"$referral" || fail "a root referral must not be authoritative:"$'\n'"$referral"

# A gTLD server refuses de. names; a root server refers com. names to the
# gTLD servers rather than answering them.
dig +norec +time=2 +tries=1 @192.5.6.30 www.musterfirma.de. A | grep -q 'status: REFUSED' ||
  fail "a.gtld-servers.net. answered for a de. name"
dig +norec +time=2 +tries=1 @2001:503:ba3e::2:30 com. SOA | grep -q 'flags: qr;' ||
  fail "a.root-servers.net. answered com.'s SOA with authority"
# The trust anchor is the DS of the key that the root serves.
anchor="$(dirname "$0")/../../lab/world-trust-anchor"
dig +norec +time=2 +tries=1 @198.41.0.4 . DNSKEY | grep -P '^\.\s+\d+\s+IN\s+DNSKEY\s+257 ' >"$ZORVIK_LAB_DIR/root.key" ||
  fail "no root DNSKEY"
ds="$(ldns-key2ds -n -2 "$ZORVIK_LAB_DIR/root.key" | awk -F'\t' '{print tolower($5)}')"
grep -qiF ". IN DS $ds" "$anchor" || fail "the root's key ($ds) is not that of $anchor"

# answer ADDRESS NAME TYPE: the answer section of the server's reply.
answer() {
  dig +norec +dnssec +time=2 +tries=1 +noall +answer "@$1" "$2" "$3" |
    awk -v type="$3" '$4 == type'
}
[ "$(answer 198.51.100.160 stale-serial.com. SOA | awk '{print $7}')" = 2026121601 ] ||
  fail "ns1.stale-serial.com. does not serve the current serial"
[ "$(answer 198.51.100.161 stale-serial.com. SOA | awk '{print $7}')" = 2026010101 ] ||
  fail "ns3.stale-serial.com. does not serve the older serial of its variant"
[ -n "$(answer 198.51.100.153 missing-dnskey.net. DNSKEY)" ] ||
  fail "ns1.missing-dnskey.net. serves no DNSKEY"
[ -z "$(answer 203.0.113.153 missing-dnskey.net. DNSKEY)" ] ||
  fail "ns2.missing-dnskey.net. serves a DNSKEY; its variant has none"
dig +norec +time=2 +tries=1 @198.51.100.166 www.no-aa.info. A | grep -q 'flags: qr aa;' ||
  fail "ns1.no-aa.info. answers without AA"
dig +norec +time=2 +tries=1 @203.0.113.166 www.no-aa.info. A | grep -q 'flags: qr;' ||
  fail "ns2.no-aa.info. answers with AA"
echo "root referral with DO: $size octets"
