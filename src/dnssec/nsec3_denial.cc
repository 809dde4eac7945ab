#include "dnssec/nsec3_denial.h"

#include <cctype>

#include "dns/base_encoding.h"
#include "dns/bitmap.h"
#include "dns/types.h"
#include "dnssec/nsec3_hash.h"
#include "dnssec/type_checks.h"

namespace zorvik::dnssec::nsec3 {
namespace {

std::string Hash(const Chain& chain, const Labels& name) {
  return Nsec3Hash(LabelsText(name), chain.salt, chain.iterations);
}

const Entry* Match(const Chain& chain, const std::string& hash) {
  for (const Entry& e : chain.entries) {
    if (e.hash == hash) return &e;
  }
  return nullptr;
}

// Hashes of one length in base32hex sort as their octets do. The last
// NSEC3 of the chain wraps: its next hash sorts at or before its own.
bool Covers(const Entry& e, const std::string& hash) {
  if (e.hash >= hash) return false;
  return hash < e.next || e.next <= e.hash;
}

const Entry* Cover(const Chain& chain, const std::string& hash) {
  for (const Entry& e : chain.entries) {
    if (Covers(e, hash)) return &e;
  }
  return nullptr;
}

// The closest encloser proof (RFC 5155 section 8.3): the longest proper
// ancestor of a name that an NSEC3 matches, and the NSEC3 covering the
// next closer name, one label longer.
struct Encloser {
  Labels name;
  Labels next_closer;
  const Entry* cover = nullptr;
  std::string text;
};

// Finds the closest encloser proof of `name` into `out`; the failure when
// there is none.
std::optional<Denial> ProveEncloser(const Chain& chain, const Labels& name,
                                    Encloser* out) {
  for (std::size_t skip = 1; skip + chain.zone.size() <= name.size(); ++skip) {
    Labels ancestor(name.begin() + static_cast<std::ptrdiff_t>(skip),
                    name.end());
    const Entry* at = Match(chain, Hash(chain, ancestor));
    if (at == nullptr) continue;
    // Below a delegation or a DNAME the names are not this zone's to deny.
    if (CutsBelow(at->types)) {
      return Missing("NSEC3 at the closest encloser " + LabelsText(ancestor) +
                     " is a delegation or DNAME");
    }
    out->next_closer.assign(
        name.begin() + static_cast<std::ptrdiff_t>(skip - 1), name.end());
    out->cover = Cover(chain, Hash(chain, out->next_closer));
    if (out->cover == nullptr) {
      return Missing("no NSEC3 covers the next closer name " +
                     LabelsText(out->next_closer));
    }
    out->name = std::move(ancestor);
    out->text = "NSEC3 matches the closest encloser " + LabelsText(out->name) +
                "; NSEC3" + (out->cover->opt_out ? " opt-out" : "") +
                " covers the next closer name " + LabelsText(out->next_closer);
    return std::nullopt;
  }
  return Missing("no NSEC3 matches an encloser of " + LabelsText(name));
}

// A complete proof through `encloser` is only as strong as the cover of its
// next closer name: an opt-out span there says nothing of the unsigned
// delegations it may hold, so the proof makes the answer insecure (RFC 5155
// section 9.2).
Denial OptedOut(const Encloser& encloser, Denial proof) {
  if (proof.security != Security::kSecure || !encloser.cover->opt_out) {
    return proof;
  }
  return ProvenUnsigned(std::move(proof.proof));
}

// The entry of NSEC3 record `rr` when it is owned one label below `zone`
// and its RDATA parses.
std::optional<std::pair<Entry, Nsec3Rdata>> Parse(const dns::Record& rr,
                                                  const Labels& zone) {
  std::optional<Labels> owner = CanonicalLabels(rr.name);
  if (!owner || owner->size() != zone.size() + 1 || !HasSuffix(*owner, zone)) {
    return std::nullopt;
  }
  std::optional<Nsec3Rdata> rdata = ParseNsec3(rr.rdata);
  if (!rdata) return std::nullopt;
  Entry entry{owner->front(), "", rdata->opt_out(), rdata->types};
  dns::AppendBase32Hex(rdata->next_hashed, &entry.next);
  for (char& c : entry.next) c = static_cast<char>(std::tolower(c));
  return std::pair(std::move(entry), std::move(*rdata));
}

}  // namespace

std::optional<Denial> Collect(std::span<const dns::Record> records,
                              const Labels& zone, Chain* chain) {
  chain->zone = zone;
  std::optional<uint8_t> unknown_algorithm;
  for (const dns::Record& rr : records) {
    if (rr.type != dns::kTypeNSEC3) continue;
    auto parsed = Parse(rr, zone);
    if (!parsed) continue;
    auto& [entry, rdata] = *parsed;
    if (rdata.hash_algorithm != kNsec3Sha1) {
      unknown_algorithm = rdata.hash_algorithm;
      continue;
    }
    if (chain->entries.empty()) {
      chain->salt = rdata.salt;
      chain->iterations = rdata.iterations;
    } else if (rdata.salt != chain->salt ||
               rdata.iterations != chain->iterations) {
      continue;
    }
    chain->entries.push_back(std::move(entry));
  }
  if (chain->entries.empty() && unknown_algorithm) {
    return Unusable(Ede::kNsecMissing, "NSEC3 hash algorithm " +
                                           std::to_string(*unknown_algorithm) +
                                           " unknown");
  }
  if (chain->iterations > kMaxNsec3Iterations) {
    return Unusable(Ede::kUnsupportedNsec3Iterations,
                    "NSEC3 iterations " + std::to_string(chain->iterations) +
                        " over " + std::to_string(kMaxNsec3Iterations));
  }
  return std::nullopt;
}

Denial NoData(const Chain& chain, const Labels& qname, uint16_t qtype) {
  if (const Entry* at = Match(chain, Hash(chain, qname))) {
    return LacksTypes(at->types, qtype, "NSEC3 at " + LabelsText(qname), "");
  }
  Encloser encloser;
  if (auto failure = ProveEncloser(chain, qname, &encloser)) return *failure;
  Labels wildcard = WildcardLabels(encloser.name);
  if (const Entry* at = Match(chain, Hash(chain, wildcard))) {
    return OptedOut(encloser, LacksTypes(at->types, qtype,
                                         "NSEC3 at " + LabelsText(wildcard),
                                         encloser.text + "; "));
  }
  // An insecure delegation in an opt-out span, or a name below one.
  if (encloser.cover->opt_out) return ProvenUnsigned(encloser.text);
  return Missing("no NSEC3 matches " + LabelsText(qname) + " or the wildcard " +
                 LabelsText(wildcard));
}

Denial NxDomain(const Chain& chain, const Labels& qname) {
  if (Match(chain, Hash(chain, qname)) != nullptr) {
    return Missing("NSEC3 matches " + LabelsText(qname) + ": the name exists");
  }
  Encloser encloser;
  if (auto failure = ProveEncloser(chain, qname, &encloser)) return *failure;
  Labels wildcard = WildcardLabels(encloser.name);
  if (Cover(chain, Hash(chain, wildcard)) == nullptr) {
    return Missing("no NSEC3 covers the wildcard " + LabelsText(wildcard));
  }
  return OptedOut(encloser,
                  Proven(encloser.text + "; NSEC3 covers the wildcard " +
                         LabelsText(wildcard)));
}

Denial NoDs(const Chain& chain, const Labels& child) {
  std::string where = "NSEC3 at " + LabelsText(child);
  if (const Entry* at = Match(chain, Hash(chain, child))) {
    if (!dns::HasType(at->types, dns::kTypeNS))
      return Missing(where + " lacks NS");
    if (dns::HasType(at->types, dns::kTypeDS))
      return Missing(where + " has DS");
    if (dns::HasType(at->types, dns::kTypeSOA))
      return Missing(where + " has SOA");
    return ProvenUnsigned(where + " has NS and no DS");
  }
  Encloser encloser;
  if (auto failure = ProveEncloser(chain, child, &encloser)) return *failure;
  if (!encloser.cover->opt_out) {
    return Missing("no NSEC3 at " + LabelsText(child) +
                   " and no opt-out NSEC3 covers the next closer name " +
                   LabelsText(encloser.next_closer));
  }
  return ProvenUnsigned(encloser.text);
}

Denial WildcardAnswer(const Chain& chain, const Labels& qname,
                      std::size_t encloser_labels) {
  Labels next_closer(
      qname.end() - static_cast<std::ptrdiff_t>(encloser_labels + 1),
      qname.end());
  const Entry* cover = Cover(chain, Hash(chain, next_closer));
  if (cover == nullptr) {
    return Missing("no NSEC3 covers the next closer name " +
                   LabelsText(next_closer));
  }
  std::string text = "NSEC3" + std::string(cover->opt_out ? " opt-out" : "") +
                     " covers the next closer name " + LabelsText(next_closer);
  if (cover->opt_out) return ProvenUnsigned(std::move(text));
  return Proven(std::move(text));
}

}  // namespace zorvik::dnssec::nsec3
