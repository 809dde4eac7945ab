// Signature verification and digests of DNSSEC's algorithms, with
// OpenSSL 3's EVP interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zorvik::dnssec {

// Whether `signature` is algorithm `algorithm`'s signature of `data` by the
// DNSKEY public key `public_key`, in the key and signature forms of:
//  - RSA (5, 7, 8, 10): RFC 3110 key (exponent length in 1 or 3 octets,
//    exponent, modulus), PKCS #1 v1.5 signature (RFC 3110, RFC 5702);
//  - ECDSA P-256 (13) and P-384 (14): key X | Y, signature r | s
//    (RFC 6605);
//  - Ed25519 (15) and Ed448 (16): the raw key and signature (RFC 8080).
// False for any other algorithm and for a malformed key or signature.
bool VerifySignature(uint8_t algorithm, std::span<const uint8_t> public_key,
                     std::span<const uint8_t> data,
                     std::span<const uint8_t> signature);

// The DS digest of `data` for digest type 1 (SHA-1), 2 (SHA-256) or 4
// (SHA-384); nullopt for any other type.
std::optional<std::vector<uint8_t>> Digest(uint8_t digest_type,
                                           std::span<const uint8_t> data);

}  // namespace zorvik::dnssec
