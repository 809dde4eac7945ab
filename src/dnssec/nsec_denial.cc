#include "dnssec/nsec_denial.h"

#include <algorithm>
#include <optional>

#include "dns/bitmap.h"
#include "dns/types.h"
#include "dnssec/nsec3_hash.h"
#include "dnssec/type_checks.h"

namespace zorvik::dnssec::nsec {
namespace {

const Entry* Match(std::span<const Entry> entries, const Labels& name) {
  for (const Entry& e : entries) {
    if (CompareLabels(e.owner, name) == 0) return &e;
  }
  return nullptr;
}

// True when `e` proves that `name` does not exist: it sorts after the owner
// and before the next name, or after the owner of the last NSEC, whose next
// name wraps to the apex. Names below a delegation or a DNAME are not the
// zone's to deny (RFC 6840 section 4.1).
bool Covers(const Entry& e, const Labels& name) {
  if (CompareLabels(e.owner, name) >= 0) return false;
  if (CutsBelow(e.types) && HasSuffix(name, e.owner)) return false;
  return CompareLabels(name, e.next) < 0 || CompareLabels(e.next, e.owner) <= 0;
}

const Entry* Cover(std::span<const Entry> entries, const Labels& name) {
  for (const Entry& e : entries) {
    if (Covers(e, name)) return &e;
  }
  return nullptr;
}

std::string CoverText(const Entry& e, const Labels& name) {
  return "NSEC " + LabelsText(e.owner) + " -> " + LabelsText(e.next) +
         " covers " + LabelsText(name);
}

// The number of rightmost labels `a` and `b` share.
std::size_t CommonSuffix(const Labels& a, const Labels& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() &&
         a[a.size() - 1 - n] == b[b.size() - 1 - n]) {
    ++n;
  }
  return n;
}

// The closest encloser of `qname` that the covering NSEC `e` implies: the
// longest ancestor it shares with the owner or the next name (RFC 4035
// section 5.4), never above the zone.
Labels ClosestEncloser(const Entry& e, const Labels& qname,
                       const Labels& zone) {
  std::size_t shared = std::max(
      {CommonSuffix(qname, e.owner), CommonSuffix(qname, e.next), zone.size()});
  return Labels(qname.end() - static_cast<std::ptrdiff_t>(shared), qname.end());
}

}  // namespace

std::vector<Entry> Collect(std::span<const dns::Record> records,
                           const Labels& zone) {
  std::vector<Entry> out;
  for (const dns::Record& rr : records) {
    if (rr.type != dns::kTypeNSEC) continue;
    std::optional<Labels> owner = CanonicalLabels(rr.name);
    std::optional<NsecRdata> rdata = ParseNsec(rr.rdata);
    if (!owner || !rdata || !HasSuffix(*owner, zone)) continue;
    std::optional<Labels> next = CanonicalLabels(rdata->next);
    if (!next) continue;
    out.push_back(
        {std::move(*owner), std::move(*next), std::move(rdata->types)});
  }
  return out;
}

Denial NoData(std::span<const Entry> entries, const Labels& qname,
              uint16_t qtype, const Labels& zone) {
  if (const Entry* at = Match(entries, qname)) {
    // A DS record set lives on the parent's side of a zone cut: the child's
    // apex NSEC cannot deny it.
    if (qtype == dns::kTypeDS && dns::HasType(at->types, dns::kTypeSOA) &&
        qname.size() > zone.size()) {
      return Missing("NSEC at " + LabelsText(qname) + " has SOA");
    }
    return LacksTypes(at->types, qtype, "NSEC at " + LabelsText(qname), "");
  }
  const Entry* cover = Cover(entries, qname);
  if (cover == nullptr) {
    return Missing("no NSEC matches or covers " + LabelsText(qname));
  }
  // A name that exists only as the parent of others (RFC 4035 section
  // 3.1.3.2): the next name of the NSEC before it lies below it.
  if (HasSuffix(cover->next, qname)) {
    return Proven(CoverText(*cover, qname) + ", an empty non-terminal");
  }
  Labels wildcard = WildcardLabels(ClosestEncloser(*cover, qname, zone));
  const Entry* at = Match(entries, wildcard);
  if (at == nullptr) {
    return Missing("no NSEC matches the wildcard " + LabelsText(wildcard));
  }
  return LacksTypes(at->types, qtype, "NSEC at " + LabelsText(wildcard),
                    CoverText(*cover, qname) + "; ");
}

Denial NxDomain(std::span<const Entry> entries, const Labels& qname,
                const Labels& zone) {
  const Entry* cover = Cover(entries, qname);
  if (cover == nullptr) return Missing("no NSEC covers " + LabelsText(qname));
  Labels wildcard = WildcardLabels(ClosestEncloser(*cover, qname, zone));
  const Entry* wildcard_cover = Cover(entries, wildcard);
  if (wildcard_cover == nullptr) {
    return Missing("no NSEC covers the wildcard " + LabelsText(wildcard));
  }
  return Proven(CoverText(*cover, qname) + "; " +
                CoverText(*wildcard_cover, wildcard));
}

Denial NoDs(std::span<const Entry> entries, const Labels& child) {
  const Entry* at = Match(entries, child);
  std::string where = "NSEC at " + LabelsText(child);
  if (at == nullptr) return Missing("no " + where);
  if (!dns::HasType(at->types, dns::kTypeNS))
    return Missing(where + " lacks NS");
  if (dns::HasType(at->types, dns::kTypeDS)) return Missing(where + " has DS");
  // The child's apex NSEC says nothing of the parent's side of the cut.
  if (dns::HasType(at->types, dns::kTypeSOA))
    return Missing(where + " has SOA");
  return ProvenUnsigned(where + " has NS and no DS");
}

Denial WildcardAnswer(std::span<const Entry> entries, const Labels& qname,
                      std::size_t encloser_labels, const Labels& zone) {
  const Entry* cover = Cover(entries, qname);
  if (cover == nullptr) return Missing("no NSEC covers " + LabelsText(qname));
  // The wildcard the signature names must sit at the closest encloser the
  // NSEC proves: a closer name that exists would hold the answer itself, or
  // a wildcard of its own, and a farther one leaves the wildcard's parent
  // unproven.
  const Labels proven = ClosestEncloser(*cover, qname, zone);
  if (proven.size() != encloser_labels) {
    const Labels claimed(
        qname.end() - static_cast<std::ptrdiff_t>(encloser_labels),
        qname.end());
    return Missing(CoverText(*cover, qname) + ": the closest encloser is " +
                   LabelsText(proven) + ", not the wildcard's parent " +
                   LabelsText(claimed));
  }
  return Proven(CoverText(*cover, qname));
}

}  // namespace zorvik::dnssec::nsec
