// The DNSSEC algorithm and DS digest numbers this validator supports
// (RFC 8624's MUST and RECOMMENDED ones that OpenSSL provides), and their
// mnemonics for reports.
#pragma once

#include <cstdint>
#include <string>

namespace zorvik::dnssec {

inline constexpr uint8_t kAlgRsaSha1 = 5;
inline constexpr uint8_t kAlgRsaSha1Nsec3 = 7;
inline constexpr uint8_t kAlgRsaSha256 = 8;
inline constexpr uint8_t kAlgRsaSha512 = 10;
inline constexpr uint8_t kAlgEcdsaP256 = 13;
inline constexpr uint8_t kAlgEcdsaP384 = 14;
inline constexpr uint8_t kAlgEd25519 = 15;
inline constexpr uint8_t kAlgEd448 = 16;

inline constexpr uint8_t kDigestSha1 = 1;
inline constexpr uint8_t kDigestSha256 = 2;
inline constexpr uint8_t kDigestSha384 = 4;

// True for 5, 7, 8, 10, 13, 14, 15 and 16. RSAMD5 (1), DSA (3, 6) and
// GOST (12) are not validated (RFC 8624 section 3.1), nor is any other.
bool AlgorithmSupported(uint8_t algorithm);

// True for SHA-1 (1), SHA-256 (2) and SHA-384 (4); GOST (3) and any other
// are unsupported.
bool DigestSupported(uint8_t digest_type);

// The IANA mnemonic of `algorithm` ("RSASHA256", "ECDSAP256SHA256"), or
// the number in decimal when it has none.
std::string AlgorithmName(uint8_t algorithm);

}  // namespace zorvik::dnssec
