/*
 * Turns records into the exact octets that DNSSEC signatures and DS digests cover. Owners pass
 * through CanonicalOwner and data through CanonicalRdata; CanonicalRdataSet orders the data, and
 * SignedData joins it with the RRSIG's own fields and the owner, cut back for a wildcard. The DS
 * functions hash the same owner form followed by the key. No state is kept between calls, and
 * input that cannot be put in this form yields nullopt or false.
 */
#include "dnssec/canonical.h"

#include <algorithm>
#include <cstddef>

#include "dns/coding.h"
#include "dns/name.h"
#include "dns/rdata.h"
#include "dns/types.h"
#include "dnssec/crypto.h"

namespace zorvik::dnssec {
namespace {

// A-Z to a-z in place. In a name's wire form the label lengths (0 to 63)
// never fall in 'A'..'Z', so the whole name can be mapped.
void Lower(std::span<uint8_t> octets) {
  for (uint8_t& c : octets) {
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  }
}

// A type belongs here only if its embedded names are signed in lower case. Adding another changes
// the signed octets, and signatures over data with capitals in its names would stop verifying.
bool LowersNames(uint16_t type) {
  using namespace dns;  // the kType constants
  switch (type) {
    case kTypeNS:
    case kTypeMD:
    case kTypeMF:
    case kTypeCNAME:
    case kTypeSOA:
    case kTypeMB:
    case kTypeMG:
    case kTypeMR:
    case kTypePTR:
    case kTypeMINFO:
    case kTypeMX:
    case kTypeRP:
    case kTypeAFSDB:
    case kTypeRT:
    case kTypePX:
    case kTypeNAPTR:
    case kTypeKX:
    case kTypeSRV:
    case kTypeDNAME:
      return true;
    default:
      return false;
  }
}

// The labels of wire name `wire` (which must be well formed), each with
// its length octet, the root's empty one left out.
std::vector<std::span<const uint8_t>> Labels(std::span<const uint8_t> wire) {
  // The spans point into the caller's buffer, which must outlive them. For the octets 1 'a' 2 'b'
  // 'c' 0 they cover offsets 0-1 and 2-4, and the loop stops at the 0.
  std::vector<std::span<const uint8_t>> labels;
  std::size_t at = 0;
  while (at < wire.size() && wire[at] != 0) {
    labels.push_back(wire.subspan(at, 1 + wire[at]));
    at += 1 + wire[at];
  }
  return labels;
}

// The size includes the length octet, so only the one-character label "*" matches, not "*a".
bool IsWildcardLabel(std::span<const uint8_t> label) {
  return label.size() == 2 && label[1] == '*';
}

// The owner as signed: `wire` itself, or "*." and its rightmost `labels`
// labels when it has more; nullopt when it has fewer.
std::optional<std::vector<uint8_t>> SignedOwner(std::vector<uint8_t> wire,
                                                uint8_t labels) {
  std::vector<std::span<const uint8_t>> all = Labels(wire);
  std::size_t count = all.size();
  // The RRSIG field leaves out a leading "*", so "*.example." signed with 1 label counts as 1 here
  // and is returned unchanged.
  if (count > 0 && IsWildcardLabel(all[0])) --count;
  if (labels > count) return std::nullopt;
  if (labels == count) return wire;
  // For a.b.example. with `labels` 1, copying starts at index 3 - 1 = 2 and gives "*.example.".
  std::vector<uint8_t> out{1, '*'};
  for (std::size_t i = all.size() - labels; i < all.size(); ++i)
    out.insert(out.end(), all[i].begin(), all[i].end());
  out.push_back(0);
  return out;
}

// Orders RDATA as left-justified octet strings, a prefix first. Written
// out: g++ 12 warns falsely about the memcmp of the library's comparison.
bool OctetsLess(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  // With a common prefix the shorter string sorts first: {1} before {1, 0}. Equal strings give
  // false, as std::sort requires.
  return a.size() < b.size();
}

}  // namespace

std::optional<std::vector<uint8_t>> CanonicalOwner(std::string_view name) {
  std::vector<uint8_t> wire;
  // A true result from AppendWireName is its failure case.
  if (dns::AppendWireName(name, &wire) || wire.empty()) return std::nullopt;
  Lower(wire);
  return wire;
}

std::vector<uint8_t> CanonicalRdata(uint16_t type,
                                    std::span<const uint8_t> rdata) {
  // Lowering never changes a length, so offsets found in `rdata` hold in this copy too.
  std::vector<uint8_t> out(rdata.begin(), rdata.end());
  if (!LowersNames(type)) return out;
  const dns::TypeDecl* decl = dns::FindTypeDecl(type);
  if (decl == nullptr) return out;
  auto fields = dns::SplitRdata(*decl, rdata);
  if (!fields) return out;
  for (std::size_t i = 0; i < fields->size(); ++i) {
    // Text fields, such as those of NAPTR, keep their case; only names are lowered.
    if (decl->fields[i].kind != dns::Kind::kName) continue;
    std::span<const uint8_t> field = (*fields)[i];
    // The fields are views into `rdata`, so the pointer difference is the field's offset. In an MX
    // record the name follows a 2-octet preference, so it is lowered from offset 2 of `out`.
    auto at = static_cast<std::size_t>(field.data() - rdata.data());
    Lower(std::span<uint8_t>(out).subspan(at, field.size()));
  }
  return out;
}

std::vector<std::vector<uint8_t>> CanonicalRdataSet(
    uint16_t type, std::span<const dns::Record> rrset) {
  std::vector<std::vector<uint8_t>> set;
  set.reserve(rrset.size());
  for (const dns::Record& rr : rrset)
    set.push_back(CanonicalRdata(type, rr.rdata));
  // Sorting comes after lowering, since case affects the order, and before std::unique, which only
  // drops equal neighbours. Records differing only in the case of a lowered name thus merge into
  // one.
  std::sort(set.begin(), set.end(), OctetsLess);
  auto same = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return !OctetsLess(a, b) && !OctetsLess(b, a);
  };
  set.erase(std::unique(set.begin(), set.end(), same), set.end());
  return set;
}

std::optional<int> RrsigLabelCount(std::string_view name) {
  std::optional<std::vector<uint8_t>> wire = CanonicalOwner(name);
  if (!wire) return std::nullopt;
  std::vector<std::span<const uint8_t>> labels = Labels(*wire);
  auto count = static_cast<int>(labels.size());
  if (count > 0 && IsWildcardLabel(labels[0])) --count;
  return count;
}

std::optional<std::vector<uint8_t>> SignedData(
    const Rrsig& sig, std::span<const dns::Record> rrset) {
  if (rrset.empty()) return std::nullopt;
  // The first record's name, type and class stand for the whole set.
  const dns::Record& first = rrset.front();
  std::optional<std::vector<uint8_t>> owner = CanonicalOwner(first.name);
  if (!owner) return std::nullopt;
  owner = SignedOwner(std::move(*owner), sig.labels);
  if (!owner) return std::nullopt;
  // The signer in the RRSIG's data is lowered too (RFC 4034 section
  // 3.1.8.1); it is the data's last field.
  std::vector<uint8_t> out = sig.rdata_without_signature;
  // The fixed RRSIG fields before the signer: type covered 2, algorithm 1, labels 1, original TTL
  // 4, expiration 4, inception 4 and key tag 2 octets, 18 in all.
  constexpr std::size_t kSignerAt = 18;
  if (out.size() > kSignerAt) Lower(std::span<uint8_t>(out).subspan(kSignerAt));
  for (const std::vector<uint8_t>& rdata :
       CanonicalRdataSet(first.type, rrset)) {
    out.insert(out.end(), owner->begin(), owner->end());
    dns::PutU16(first.type, &out);
    dns::PutU16(first.klass, &out);
    // The TTL comes from the RRSIG, not the record, because caches count a record's TTL down and
    // the signature would then no longer match.
    dns::PutU32(sig.original_ttl, &out);
    dns::PutU16(static_cast<uint16_t>(rdata.size()), &out);
    out.insert(out.end(), rdata.begin(), rdata.end());
  }
  return out;
}

std::optional<std::vector<uint8_t>> DsDigest(uint8_t digest_type,
                                             std::string_view owner,
                                             const dns::Record& dnskey) {
  std::optional<std::vector<uint8_t>> data = CanonicalOwner(owner);
  if (!data) return std::nullopt;
  data->insert(data->end(), dnskey.rdata.begin(), dnskey.rdata.end());
  return Digest(digest_type, *data);
}

bool DsNamesKey(const Ds& ds, const dns::Record& dnskey) {
  // DNSKEY data starts with 2 octets of flags, 1 of protocol and 1 of algorithm, hence index 3 and
  // the size check before it. Different keys can share a tag, so a match only makes the key a
  // candidate.
  return dnskey.type == dns::kTypeDNSKEY && dnskey.rdata.size() >= 4 &&
         dnskey.rdata[3] == ds.algorithm && KeyTag(dnskey.rdata) == ds.key_tag;
}

bool DsMatches(const Ds& ds, std::string_view owner,
               const dns::Record& dnskey) {
  // Keys that the tag or algorithm rules out are dropped before any hashing.
  if (!DsNamesKey(ds, dnskey)) return false;
  std::optional<std::vector<uint8_t>> digest =
      DsDigest(ds.digest_type, owner, dnskey);
  return digest && *digest == ds.digest;
}

}  // namespace zorvik::dnssec
