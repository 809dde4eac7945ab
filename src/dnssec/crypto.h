// Signature verification and digests of DNSSEC's algorithms, with
// OpenSSL 3's EVP interface: the one file that uses libcrypto. libcrypto is
// set up at the first call, without its configuration file, so a plain
// trace never starts it and no host's openssl.cnf can change what verifies
// or load a provider module into the process.
#pragma once

#include <array>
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

// A SHA-1 digest.
using Sha1Digest = std::array<uint8_t, 20>;

// The iterated hash of NSEC3 (RFC 5155 section 5): SHA-1 of `data` and
// `salt`, then `iterations` more times SHA-1 of the digest and `salt`;
// nullopt when libcrypto fails.
std::optional<Sha1Digest> IteratedSha1(std::span<const uint8_t> data,
                                       std::span<const uint8_t> salt,
                                       uint16_t iterations);

}  // namespace zorvik::dnssec
