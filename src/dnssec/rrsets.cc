#include "dnssec/rrsets.h"

#include "dns/coding.h"
#include "dns/name.h"
#include "dns/types.h"

namespace zorvik::dnssec {
namespace {

// The type an RRSIG covers: the first two octets of its RDATA.
std::optional<uint16_t> Covered(const dns::Record& rrsig) {
  dns::Reader in(rrsig.rdata);
  const uint16_t covered = in.U16();
  if (!in.ok()) return std::nullopt;
  return covered;
}

bool SameSet(const SignedRrset& set, const dns::Record& rr, uint16_t type) {
  return set.type == type && dns::NameEqual(set.owner, rr.name) &&
         (set.records.empty() || set.records.front().klass == rr.klass);
}

}  // namespace

std::vector<SignedRrset> SignedRrsets(const std::vector<dns::Record>& section) {
  std::vector<SignedRrset> sets;
  for (const dns::Record& rr : section) {
    if (rr.type == dns::kTypeRRSIG || rr.type == dns::kTypeOPT) continue;
    SignedRrset* found = nullptr;
    for (SignedRrset& set : sets) {
      if (SameSet(set, rr, rr.type)) found = &set;
    }
    if (found == nullptr) {
      found = &sets.emplace_back(SignedRrset{rr.name, rr.type, {}, {}});
    }
    found->records.push_back(rr);
  }
  for (const dns::Record& rr : section) {
    if (rr.type != dns::kTypeRRSIG) continue;
    const std::optional<uint16_t> covered = Covered(rr);
    if (!covered) continue;
    for (SignedRrset& set : sets) {
      if (set.type == *covered && dns::NameEqual(set.owner, rr.name)) {
        set.signatures.push_back(rr);
        break;
      }
    }
  }
  return sets;
}

SignedRrset FindRrset(const std::vector<dns::Record>& section,
                      const std::string& owner, uint16_t type) {
  for (SignedRrset& set : SignedRrsets(section)) {
    if (set.type == type && dns::NameEqual(set.owner, owner)) return set;
  }
  return SignedRrset{owner, type, {}, {}};
}

}  // namespace zorvik::dnssec
