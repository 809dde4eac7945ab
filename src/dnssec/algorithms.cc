#include "dnssec/algorithms.h"

#include <string_view>

namespace zorvik::dnssec {
namespace {

struct Algorithm {
  uint8_t number;
  std::string_view mnemonic;
  bool supported;
};

// The DNSSEC algorithm registry's named entries.
constexpr Algorithm kAlgorithms[] = {
    {1, "RSAMD5", false},
    {2, "DH", false},
    {3, "DSA", false},
    {5, "RSASHA1", true},
    {6, "DSA-NSEC3-SHA1", false},
    {7, "RSASHA1-NSEC3-SHA1", true},
    {8, "RSASHA256", true},
    {10, "RSASHA512", true},
    {12, "ECC-GOST", false},
    {13, "ECDSAP256SHA256", true},
    {14, "ECDSAP384SHA384", true},
    {15, "ED25519", true},
    {16, "ED448", true},
    {252, "INDIRECT", false},
    {253, "PRIVATEDNS", false},
    {254, "PRIVATEOID", false},
};

const Algorithm* Find(uint8_t number) {
  for (const Algorithm& a : kAlgorithms) {
    if (a.number == number) return &a;
  }
  return nullptr;
}

}  // namespace

bool AlgorithmSupported(uint8_t algorithm) {
  const Algorithm* a = Find(algorithm);
  return a != nullptr && a->supported;
}

bool DigestSupported(uint8_t digest_type) {
  return digest_type == kDigestSha1 || digest_type == kDigestSha256 ||
         digest_type == kDigestSha384;
}

std::string AlgorithmName(uint8_t algorithm) {
  const Algorithm* a = Find(algorithm);
  return a != nullptr ? std::string(a->mnemonic) : std::to_string(algorithm);
}

}  // namespace zorvik::dnssec
