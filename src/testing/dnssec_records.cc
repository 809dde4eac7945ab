#include "testing/dnssec_records.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "dns/base_encoding.h"
#include "dns/coding.h"
#include "dns/name.h"
#include "dns/types.h"
#include "testing/dns_builders.h"

namespace zorvik::testing {
namespace {

// Appends the wire form of `name`; aborts when it cannot be written.
void PutName(std::string_view name, std::vector<uint8_t>* out) {
  if (Error e = dns::AppendWireName(name, out)) {
    std::fprintf(stderr, "bad name \"%.*s\": %s\n",
                 static_cast<int>(name.size()), name.data(),
                 e.message().c_str());
    std::abort();
  }
}

dns::Record Make(std::string owner, uint16_t type, std::vector<uint8_t> rdata) {
  dns::Record rr;
  rr.name = std::move(owner);
  rr.type = type;
  rr.ttl = 3600;
  rr.rdata = std::move(rdata);
  return rr;
}

}  // namespace

std::vector<uint8_t> Base64(std::string_view text) {
  std::optional<std::vector<uint8_t>> octets = dns::ParseBase64(text);
  if (!octets) {
    std::fprintf(stderr, "Base64: not base64: \"%.*s\"\n",
                 static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return *std::move(octets);
}

dns::Record DnskeyRecord(std::string owner, uint16_t flags, uint8_t algorithm,
                         std::string_view key_base64) {
  std::vector<uint8_t> rdata;
  dns::PutU16(flags, &rdata);
  rdata.push_back(3);
  rdata.push_back(algorithm);
  std::vector<uint8_t> key = Base64(key_base64);
  rdata.insert(rdata.end(), key.begin(), key.end());
  return Make(std::move(owner), dns::kTypeDNSKEY, std::move(rdata));
}

dns::Record DsRecord(std::string owner, uint16_t key_tag, uint8_t algorithm,
                     uint8_t digest_type, std::string_view digest_hex) {
  std::vector<uint8_t> rdata;
  dns::PutU16(key_tag, &rdata);
  rdata.push_back(algorithm);
  rdata.push_back(digest_type);
  std::vector<uint8_t> digest = Hex(digest_hex);
  rdata.insert(rdata.end(), digest.begin(), digest.end());
  return Make(std::move(owner), dns::kTypeDS, std::move(rdata));
}

dns::Record RrsigRecord(const RrsigFields& f) {
  std::vector<uint8_t> rdata;
  dns::PutU16(f.type_covered, &rdata);
  rdata.push_back(f.algorithm);
  rdata.push_back(f.labels);
  dns::PutU32(f.original_ttl, &rdata);
  dns::PutU32(f.expiration, &rdata);
  dns::PutU32(f.inception, &rdata);
  dns::PutU16(f.key_tag, &rdata);
  PutName(f.signer, &rdata);
  std::vector<uint8_t> signature = Base64(f.signature_base64);
  rdata.insert(rdata.end(), signature.begin(), signature.end());
  return Make(f.owner, dns::kTypeRRSIG, std::move(rdata));
}

std::vector<uint8_t> Ed25519Sign(std::span<const uint8_t> seed,
                                 std::span<const uint8_t> data) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               seed.data(), seed.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<uint8_t> signature(64);
  std::size_t size = signature.size();
  bool ok = key != nullptr && ctx != nullptr &&
            EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestSign(ctx, signature.data(), &size, data.data(),
                           data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (!ok || size != signature.size()) {
    std::fprintf(stderr, "Ed25519Sign: OpenSSL failed\n");
    std::abort();
  }
  return signature;
}

dns::Record MxRecord(std::string owner, uint16_t preference,
                     std::string_view exchange) {
  std::vector<uint8_t> rdata;
  dns::PutU16(preference, &rdata);
  PutName(exchange, &rdata);
  return Make(std::move(owner), dns::kTypeMX, std::move(rdata));
}

}  // namespace zorvik::testing
