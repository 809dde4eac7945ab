#include "dnssec/records.h"

#include <cstddef>

#include "dns/coding.h"
#include "dns/name.h"

namespace zorvik::dnssec {

std::optional<Dnskey> ParseDnskey(const dns::Record& rr) {
  if (rr.type != dns::kTypeDNSKEY) return std::nullopt;
  dns::Reader in(rr.rdata);
  Dnskey key;
  key.flags = in.U16();
  key.protocol = in.U8();
  key.algorithm = in.U8();
  if (!in.ok()) return std::nullopt;
  std::span<const uint8_t> rest = in.Rest();
  key.public_key.assign(rest.begin(), rest.end());
  return key;
}

std::optional<Ds> ParseDs(const dns::Record& rr) {
  if (rr.type != dns::kTypeDS) return std::nullopt;
  dns::Reader in(rr.rdata);
  Ds ds;
  ds.key_tag = in.U16();
  ds.algorithm = in.U8();
  ds.digest_type = in.U8();
  if (!in.ok()) return std::nullopt;
  std::span<const uint8_t> rest = in.Rest();
  ds.digest.assign(rest.begin(), rest.end());
  return ds;
}

std::optional<Rrsig> ParseRrsig(const dns::Record& rr) {
  if (rr.type != dns::kTypeRRSIG) return std::nullopt;
  dns::Reader in(rr.rdata);
  Rrsig sig;
  sig.type_covered = in.U16();
  sig.algorithm = in.U8();
  sig.labels = in.U8();
  sig.original_ttl = in.U32();
  sig.expiration = in.U32();
  sig.inception = in.U32();
  sig.key_tag = in.U16();
  if (!in.ok()) return std::nullopt;
  std::size_t offset = in.offset();
  std::vector<uint8_t> wire;
  if (dns::ReadName(rr.rdata, &offset, &sig.signer, &wire)) return std::nullopt;
  // A compression pointer would make the name's wire form longer than the
  // octets it took here: stored RDATA holds every name in full.
  if (offset - in.offset() != wire.size()) return std::nullopt;
  auto data = std::span<const uint8_t>(rr.rdata);
  sig.rdata_without_signature.assign(data.begin(),
                                     data.begin() + static_cast<long>(offset));
  sig.signature.assign(data.begin() + static_cast<long>(offset), data.end());
  return sig;
}

uint16_t KeyTag(std::span<const uint8_t> dnskey_rdata) {
  const std::size_t n = dnskey_rdata.size();
  if (n < 4) return 0;
  constexpr uint8_t kAlgRsaMd5 = 1;  // whose key tag RFC 4034 reads apart
  if (dnskey_rdata[3] == kAlgRsaMd5) {
    // The most significant 16 of the modulus's least significant 24 bits.
    if (n < 7) return 0;
    return dns::Reader(dnskey_rdata, n - 3).U16();
  }
  // The sum of the RDATA read as 16-bit words, a last odd octet as the high
  // half of one, with the carry folded in once (RFC 4034 appendix B).
  dns::Reader in(dnskey_rdata);
  uint32_t sum = 0;
  while (in.left() >= 2) sum += in.U16();
  if (in.left() == 1) sum += static_cast<uint32_t>(in.U8()) << 8;
  sum += sum >> 16 & 0xFFFF;
  return static_cast<uint16_t>(sum & 0xFFFF);
}

}  // namespace zorvik::dnssec
