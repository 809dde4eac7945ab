#include "dnssec/nsec3_hash.h"

#include <cctype>

#include "dns/base_encoding.h"
#include "dns/bitmap.h"
#include "dns/coding.h"
#include "dns/name.h"
#include "dnssec/crypto.h"

namespace zorvik::dnssec {
std::string Nsec3Hash(std::string_view name, std::span<const uint8_t> salt,
                      uint16_t iterations) {
  if (iterations > kMaxNsec3Iterations) return "";
  std::vector<uint8_t> wire;
  if (dns::AppendWireName(dns::CanonicalName(name), &wire)) return "";
  const std::optional<Sha1Digest> digest = IteratedSha1(wire, salt, iterations);
  if (!digest) return "";
  std::string text;
  dns::AppendBase32Hex(*digest, &text);
  for (char& c : text) c = static_cast<char>(std::tolower(c));
  return text;
}

std::optional<Nsec3Rdata> ParseNsec3(std::span<const uint8_t> rdata) {
  dns::Reader in(rdata);
  Nsec3Rdata out;
  out.hash_algorithm = in.U8();
  out.flags = in.U8();
  out.iterations = in.U16();
  std::span<const uint8_t> salt = in.Bytes(in.U8());
  std::span<const uint8_t> next = in.Bytes(in.U8());
  std::span<const uint8_t> types = in.Rest();
  if (!in.ok() || next.empty() || !dns::ValidTypeBitmap(types))
    return std::nullopt;
  out.salt.assign(salt.begin(), salt.end());
  out.next_hashed.assign(next.begin(), next.end());
  out.types.assign(types.begin(), types.end());
  return out;
}

std::optional<NsecRdata> ParseNsec(std::span<const uint8_t> rdata) {
  dns::Reader in(rdata);
  NsecRdata out;
  std::vector<uint8_t> wire;
  dns::ReadName(&in, &out.next, &wire);
  // A name written out in full occupies exactly its wire form.
  if (!in.ok() || in.offset() != wire.size()) return std::nullopt;
  std::span<const uint8_t> types = in.Rest();
  if (!dns::ValidTypeBitmap(types)) return std::nullopt;
  out.types.assign(types.begin(), types.end());
  return out;
}

}  // namespace zorvik::dnssec
