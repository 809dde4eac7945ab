// The canonical form and order of records (RFC 4034 section 6) and the data
// an RRSIG signs (section 3.1.8.1), and the DS digest check (section 5.1.4).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dns/message.h"
#include "dnssec/records.h"

namespace zorvik::dnssec {

// The wire form of presentation name `name` with A-Z lowered to a-z;
// nullopt when the name cannot be written (a bad escape, a label over 63
// octets, over 255 octets in all).
std::optional<std::vector<uint8_t>> CanonicalOwner(std::string_view name);

// `rdata` of `type` with the names embedded in it lowered, for the types
// whose names RFC 4034 section 6.2 lowers as RFC 6840 section 5.1 amends
// it: NS, MD, MF, CNAME, SOA, MB, MG, MR, PTR, MINFO, MX, RP, AFSDB, RT,
// PX, NAPTR, KX, SRV and DNAME. Any other type, and data that does not fit
// its type's layout, comes back as it is.
std::vector<uint8_t> CanonicalRdata(uint16_t type,
                                    std::span<const uint8_t> rdata);

// The canonical RDATA of the records of `rrset` in canonical order: sorted
// as left-justified octet strings, duplicates removed. Every record is
// taken as of `type`.
std::vector<std::vector<uint8_t>> CanonicalRdataSet(
    uint16_t type, std::span<const dns::Record> rrset);

// The number of labels of presentation name `name` as the RRSIG labels
// field counts them: the root has none and a leading "*" does not count.
// nullopt when the name cannot be written.
std::optional<int> RrsigLabelCount(std::string_view name);

// The data `sig` signs over `rrset` (whose records share owner, type and
// class): the RRSIG RDATA without its signature, then each record in
// canonical order as owner | type | class | original TTL | RDLENGTH |
// RDATA. When the owner has more labels than the RRSIG's labels field,
// the owner is "*." and its rightmost `labels` labels (a wildcard
// expansion, RFC 4035 section 5.3.2). nullopt for an empty set, an owner
// that cannot be written or with fewer labels than the field says.
std::optional<std::vector<uint8_t>> SignedData(
    const Rrsig& sig, std::span<const dns::Record> rrset);

// The DS digest of type `digest_type` of DNSKEY record `dnskey` owned by
// `owner`: the digest of the canonical owner followed by the DNSKEY RDATA.
// nullopt for a digest type without support or an owner that cannot be
// written.
std::optional<std::vector<uint8_t>> DsDigest(uint8_t digest_type,
                                             std::string_view owner,
                                             const dns::Record& dnskey);

// Whether `ds` and DNSKEY record `dnskey` have the same key tag and
// algorithm: the cheap half of DsMatches.
bool DsNamesKey(const Ds& ds, const dns::Record& dnskey);

// Whether `ds` is the digest of DNSKEY record `dnskey` owned by `owner`:
// same key tag and algorithm, and the DS digest of the canonical owner
// followed by the DNSKEY RDATA equal to its digest. False for a digest
// type without support.
bool DsMatches(const Ds& ds, std::string_view owner, const dns::Record& dnskey);

}  // namespace zorvik::dnssec
