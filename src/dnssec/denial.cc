#include "dnssec/denial.h"

#include <vector>

#include "dnssec/name_order.h"
#include "dnssec/nsec3_denial.h"
#include "dnssec/nsec_denial.h"

namespace zorvik::dnssec {
namespace {

// The records of one proof, prepared: the name to prove something of, its
// zone, and the zone's NSEC records or else its NSEC3 chain.
struct Prepared {
  Labels name;
  Labels zone;
  std::vector<nsec::Entry> nsec;
  nsec3::Chain chain;
  std::optional<Denial> unusable;  // why the NSEC3 records cannot serve
};

// Prepares `out`; the failure when `name` is not a name in `zone`.
std::optional<Denial> Prepare(std::string_view name, std::string_view zone,
                              std::span<const dns::Record> records,
                              Prepared* out) {
  std::optional<Labels> n = CanonicalLabels(name);
  std::optional<Labels> z = CanonicalLabels(zone);
  if (!n || !z || !HasSuffix(*n, *z)) {
    return Missing(std::string(name) + " is not a name in zone " +
                   std::string(zone));
  }
  out->name = std::move(*n);
  out->zone = std::move(*z);
  out->nsec = nsec::Collect(records, out->zone);
  if (out->nsec.empty()) {
    out->unusable = nsec3::Collect(records, out->zone, &out->chain);
  }
  return std::nullopt;
}

// The NSEC proof when the zone gave NSEC records, else the NSEC3 proof.
template <typename NsecProof, typename Nsec3Proof>
Denial Either(const Prepared& p, NsecProof nsec_proof, Nsec3Proof nsec3_proof) {
  if (!p.nsec.empty()) return nsec_proof();
  if (p.unusable) return *p.unusable;
  if (!p.chain.entries.empty()) return nsec3_proof();
  return Missing("no NSEC or NSEC3 records of zone " + LabelsText(p.zone));
}

}  // namespace

Denial ProveNoData(std::string_view qname, uint16_t qtype,
                   std::string_view zone,
                   std::span<const dns::Record> records) {
  Prepared p;
  if (auto failure = Prepare(qname, zone, records, &p)) return *failure;
  return Either(
      p, [&] { return nsec::NoData(p.nsec, p.name, qtype, p.zone); },
      [&] { return nsec3::NoData(p.chain, p.name, qtype); });
}

Denial ProveNxDomain(std::string_view qname, std::string_view zone,
                     std::span<const dns::Record> records) {
  Prepared p;
  if (auto failure = Prepare(qname, zone, records, &p)) return *failure;
  return Either(
      p, [&] { return nsec::NxDomain(p.nsec, p.name, p.zone); },
      [&] { return nsec3::NxDomain(p.chain, p.name); });
}

Denial ProveNoDs(std::string_view child_zone, std::string_view parent_zone,
                 std::span<const dns::Record> records) {
  Prepared p;
  if (auto failure = Prepare(child_zone, parent_zone, records, &p)) {
    return *failure;
  }
  if (p.name.size() == p.zone.size()) {
    return Missing(LabelsText(p.name) + " is no delegation below " +
                   LabelsText(p.zone));
  }
  return Either(
      p, [&] { return nsec::NoDs(p.nsec, p.name); },
      [&] { return nsec3::NoDs(p.chain, p.name); });
}

Denial ProveWildcardAnswer(std::string_view qname, uint8_t signer_labels,
                           std::string_view zone,
                           std::span<const dns::Record> records) {
  Prepared p;
  if (auto failure = Prepare(qname, zone, records, &p)) return *failure;
  if (signer_labels == p.name.size()) {
    return Proven("no wildcard expansion");
  }
  if (signer_labels > p.name.size() || signer_labels < p.zone.size()) {
    return Missing("RRSIG labels " + std::to_string(signer_labels) +
                   " do not fit " + LabelsText(p.name) + " in zone " +
                   LabelsText(p.zone));
  }
  return Either(
      p,
      [&] {
        return nsec::WildcardAnswer(p.nsec, p.name, signer_labels, p.zone);
      },
      [&] { return nsec3::WildcardAnswer(p.chain, p.name, signer_labels); });
}

}  // namespace zorvik::dnssec
