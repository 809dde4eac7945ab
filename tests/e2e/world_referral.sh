#!/usr/bin/env bash
# world_referral.sh — run inside lab/world: the world is up, the root's
# referral for a com name with DO set carries the signed DS of com. and is
# the size of a real one (about a kilobyte or more), and a server answers
# only for its own zones.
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
echo "root referral with DO: $size octets"
