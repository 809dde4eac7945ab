// DNSSEC records for tests, from the fields of their text form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dns/message.h"

namespace zorvik::testing {

// The octets of base64 text (dns::ParseBase64: blanks ignored). Aborts the
// test binary on anything that is not base64.
std::vector<uint8_t> Base64(std::string_view text);

// "owner 3600 IN DNSKEY flags 3 algorithm key".
dns::Record DnskeyRecord(std::string owner, uint16_t flags, uint8_t algorithm,
                         std::string_view key_base64);

// "owner 3600 IN DS key-tag algorithm digest-type digest".
dns::Record DsRecord(std::string owner, uint16_t key_tag, uint8_t algorithm,
                     uint8_t digest_type, std::string_view digest_hex);

// The fields of an RRSIG record, times in seconds since 1970.
struct RrsigFields {
  std::string owner;
  uint16_t type_covered = 0;
  uint8_t algorithm = 0;
  uint8_t labels = 0;
  uint32_t original_ttl = 3600;
  uint32_t expiration = 0;
  uint32_t inception = 0;
  uint16_t key_tag = 0;
  std::string signer;
  std::string signature_base64;
};
dns::Record RrsigRecord(const RrsigFields& fields);

// The Ed25519 signature of `data` by the private key `seed` (32 octets);
// Ed25519 signatures are deterministic. Aborts when OpenSSL fails.
std::vector<uint8_t> Ed25519Sign(std::span<const uint8_t> seed,
                                 std::span<const uint8_t> data);

// "owner 3600 IN MX preference exchange".
dns::Record MxRecord(std::string owner, uint16_t preference,
                     std::string_view exchange);

}  // namespace zorvik::testing
