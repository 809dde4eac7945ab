#include "testing/signed_zones.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "dns/name.h"
#include "dns/types.h"
#include "dnssec/canonical.h"
#include "dnssec/crypto.h"
#include "dnssec/records.h"
#include "testing/dns_builders.h"
#include "testing/dnssec_records.h"

namespace zorvik::testing {
namespace {

[[noreturn]] void Abort(const char* what) {
  std::fprintf(stderr, "signed_zones: %s\n", what);
  std::abort();
}

dns::Record Make(std::string owner, uint16_t type, std::vector<uint8_t> rdata) {
  return dns::Record{std::move(owner), type, dns::kClassIN, 3600,
                     std::move(rdata)};
}

std::vector<uint8_t> WireName(std::string_view name) {
  std::vector<uint8_t> out;
  if (dns::AppendWireName(name, &out)) Abort("bad name");
  return out;
}

}  // namespace

const Ed25519Pair kRfc8080First = {
    "ODIyNjAzODQ2MjgwODAxMjI2NDUxOTAyMDQxNDIyNjI=",
    "l02Woi0iS8Aa25FQkUd9RMzZHJpBoRQwAQEX1SxZJA4="};
const Ed25519Pair kRfc8080Second = {
    "DSSF3o0s0f+ElWzj9E/Osxw8hLpk55chkmx0LYN5WiY=",
    "zPnZ/QwEe7S8C5SPz2OfS5RR40ATk2/rYnE9xHIEijs="};

SignedZone::SignedZone(std::string zone, const Ed25519Pair& pair)
    : zone_(std::move(zone)),
      seed_(pair.seed),
      dnskey_(DnskeyRecord(zone_, 257, 15, pair.public_key)) {}

uint16_t SignedZone::key_tag() const { return dnssec::KeyTag(dnskey_.rdata); }

dns::Record SignedZone::Ds() const {
  std::optional<std::vector<uint8_t>> data = dnssec::CanonicalOwner(zone_);
  if (!data) Abort("bad zone name");
  data->insert(data->end(), dnskey_.rdata.begin(), dnskey_.rdata.end());
  const std::optional<std::vector<uint8_t>> digest = dnssec::Digest(2, *data);
  if (!digest) Abort("no SHA-256");
  return DsRecord(zone_, key_tag(), 15, 2, ToHex(*digest));
}

dns::Record SignedZone::Sign(const std::vector<dns::Record>& rrset,
                             const SignAs& as) const {
  if (rrset.empty()) Abort("signing an empty RRset");
  const dns::Record& first = rrset.front();
  RrsigFields f;
  f.owner = first.name;
  f.type_covered = first.type;
  f.algorithm = 15;
  f.labels =
      as.labels != 0
          ? as.labels
          : static_cast<uint8_t>(dnssec::RrsigLabelCount(first.name).value());
  f.original_ttl = first.ttl;
  f.expiration = as.expiration != 0 ? as.expiration : kSignedExpiration;
  f.inception = as.inception != 0 ? as.inception : kSignedInception;
  f.key_tag = key_tag();
  f.signer = zone_;
  dns::Record rr = RrsigRecord(f);
  const std::optional<std::vector<uint8_t>> data =
      dnssec::SignedData(dnssec::ParseRrsig(rr).value(), rrset);
  if (!data) Abort("no signed data");
  const std::vector<uint8_t> signature = Ed25519Sign(Base64(seed_), *data);
  rr.rdata.insert(rr.rdata.end(), signature.begin(), signature.end());
  return rr;
}

std::vector<dns::Record> SignedZone::Signed(std::vector<dns::Record> rrset,
                                            const SignAs& as) const {
  dns::Record sig = Sign(rrset, as);
  rrset.push_back(std::move(sig));
  return rrset;
}

dns::Record ARecord(std::string owner, std::string_view address) {
  std::vector<uint8_t> rdata(4);
  if (inet_pton(AF_INET, std::string(address).c_str(), rdata.data()) != 1) {
    Abort("bad IPv4 address");
  }
  return Make(std::move(owner), dns::kTypeA, std::move(rdata));
}

dns::Record NsRecord(std::string owner, std::string_view host) {
  return Make(std::move(owner), dns::kTypeNS, WireName(host));
}

dns::Record CnameRecord(std::string owner, std::string_view target) {
  return Make(std::move(owner), dns::kTypeCNAME, WireName(target));
}

std::vector<dns::Record> Broken(std::vector<dns::Record> records) {
  for (dns::Record& rr : records) {
    if (rr.type == dns::kTypeRRSIG && !rr.rdata.empty()) rr.rdata.back() ^= 1;
  }
  return records;
}

std::vector<dns::Record> CollidingKeys(const dns::Record& key, std::size_t n,
                                       std::size_t skip) {
  std::vector<dns::Record> out;
  std::size_t seen = 0;
  const std::size_t size = key.rdata.size();
  for (std::size_t i = 4; i < size && out.size() < n; i += 2) {
    for (std::size_t j = 4; j < size && out.size() < n; j += 2) {
      if (i == j) continue;
      const int room = std::min(255 - key.rdata[i], int{key.rdata[j]});
      for (int d = 1; d <= room && out.size() < n; ++d) {
        if (seen++ < skip) continue;
        dns::Record other = key;
        other.rdata[i] = static_cast<uint8_t>(other.rdata[i] + d);
        other.rdata[j] = static_cast<uint8_t>(other.rdata[j] - d);
        out.push_back(std::move(other));
      }
    }
  }
  return out;
}

std::vector<dns::Record> Spoilt(const dns::Record& sig, std::size_t n) {
  std::vector<dns::Record> out;
  for (std::size_t i = 0; i < n; ++i) {
    dns::Record rr = sig;
    rr.rdata[4] = static_cast<uint8_t>(i);
    rr.rdata.back() ^= 0xff;
    out.push_back(std::move(rr));
  }
  return out;
}

}  // namespace zorvik::testing
