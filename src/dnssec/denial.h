// Authenticated denial of existence: the proofs that NSEC (RFC 4035
// section 5.4) and NSEC3 (RFC 5155 section 8) records give that a name, a
// type or a DS record set does not exist, and that a wildcard answer was
// the only match.
//
// Each proof takes the NSEC and NSEC3 records of a response whose
// signatures the caller has verified, and the zone that signed them. Only
// records owned in that zone are considered (NSEC3 owners one hash label
// below it); others, and records whose RDATA does not parse, are ignored.
// NSEC records are used when there are any, NSEC3 records otherwise; NSEC3
// records with parameters other than those of the first usable one are
// ignored, so a proof hashes each name it needs at most once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "dns/message.h"
#include "dnssec/verdict.h"

namespace zorvik::dnssec {

// The outcome of a proof.
//   kSecure: proven; `proof` tells by which records.
//   kInsecure: proven unsigned (an NSEC3 opt-out span, a delegation without
//     DS), with `proof`; or the NSEC3 records are unusable (iterations over
//     kMaxNsec3Iterations: Ede::kUnsupportedNsec3Iterations; an unknown
//     hash algorithm: Ede::kNsecMissing), with `reason`.
//   kBogus: the proof is missing or incomplete; `reason` says what lacks,
//     with the code Ede::kNsecMissing.
struct Denial {
  Security security = Security::kBogus;
  std::optional<Reason> reason;
  std::string proof;  // e.g. "NSEC a.example. -> c.example. covers b.example."

  friend bool operator==(const Denial&, const Denial&) = default;
};

// No record of `qtype` at `qname`, which exists (NOERROR with no answer):
// an NSEC or NSEC3 at `qname` without `qtype` and CNAME; an NSEC covering
// `qname` whose next name lies below it (an empty non-terminal); a proof
// that `qname` does not exist with a wildcard at its closest encloser that
// lacks `qtype` and CNAME (wildcard no data); with NSEC3 and no record at
// `qname`, an opt-out NSEC3 covering the next closer name makes the answer
// insecure (RFC 5155 section 8.6 and erratum 3441), and so does one under
// a wildcard's proof (section 9.2).
Denial ProveNoData(std::string_view qname, uint16_t qtype,
                   std::string_view zone, std::span<const dns::Record> records);

// `qname` does not exist (NXDOMAIN): with NSEC, one covering `qname` and
// one covering the wildcard at the closest encloser; with NSEC3, the
// closest encloser proof (the encloser matched, the next closer name
// covered) and the wildcard at the closest encloser covered; insecure when
// the next closer name's cover is opt-out (RFC 5155 section 9.2), since
// then only signed names are proven absent.
Denial ProveNxDomain(std::string_view qname, std::string_view zone,
                     std::span<const dns::Record> records);

// The delegation of `child_zone` in a referral from `parent_zone` has no DS
// record set, so the child is unsigned: kInsecure when proven by an NSEC or
// NSEC3 at `child_zone` with NS and without DS and SOA, or by the closest
// encloser proof whose next closer name an opt-out NSEC3 covers; kBogus
// otherwise.
Denial ProveNoDs(std::string_view child_zone, std::string_view parent_zone,
                 std::span<const dns::Record> records);

// An answer for `qname` synthesized from a wildcard, whose RRSIG has the
// labels field `signer_labels`, needs proof that no closer name exists: an
// NSEC covering `qname` whose closest encloser is the wildcard's parent,
// the name of the labels field's count (RFC 4035 section 5.3.4, RFC 4592
// section 4.1), or an NSEC3 covering the next closer name of that encloser
// (RFC 5155 section 8.8; kInsecure when it is opt-out). An answer whose
// labels field equals the label count of `qname` was not synthesized and
// needs no proof (kSecure).
Denial ProveWildcardAnswer(std::string_view qname, uint8_t signer_labels,
                           std::string_view zone,
                           std::span<const dns::Record> records);

// The outcomes the proofs build.
inline Denial Proven(std::string proof) {
  return {Security::kSecure, std::nullopt, std::move(proof)};
}
inline Denial ProvenUnsigned(std::string proof) {
  return {Security::kInsecure, std::nullopt, std::move(proof)};
}
inline Denial Unusable(Ede code, std::string text) {
  return {Security::kInsecure, Reason{code, std::move(text)}, ""};
}
inline Denial Missing(std::string text) {
  return {Security::kBogus, Reason{Ede::kNsecMissing, std::move(text)}, ""};
}

}  // namespace zorvik::dnssec
