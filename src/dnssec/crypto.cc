#include "dnssec/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstddef>
#include <memory>

#include "dns/coding.h"
#include "dnssec/algorithms.h"

namespace zorvik::dnssec {
namespace {

// Owners of OpenSSL objects, freed by their own functions.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtx = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using Bignum = Owned<BIGNUM, BN_free>;
using ParamBuild = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;
using EcdsaSig = Owned<ECDSA_SIG, ECDSA_SIG_free>;

// Sets libcrypto up once, before its first use, without reading
// openssl.cnf: OpenSSL otherwise loads it at its first call.
void Init() {
  static const bool ready =
      OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  (void)ready;
}

// SHA-1 of `data` followed by `salt`; false when libcrypto fails.
bool Sha1(EVP_MD_CTX* ctx, std::span<const uint8_t> data,
          std::span<const uint8_t> salt, Sha1Digest* out) {
  return EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1 &&
         EVP_DigestUpdate(ctx, data.data(), data.size()) == 1 &&
         EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
         EVP_DigestFinal_ex(ctx, out->data(), nullptr) == 1;
}

// RFC 3110 allows exponents of up to 4096 bits; real keys use 3 octets,
// and a long exponent only makes a hostile key slow to check.
constexpr std::size_t kMaxRsaExponentOctets = 16;
constexpr std::size_t kMaxRsaModulusOctets = 4096 / 8;

// A key built from OSSL_PARAMs: the public key of `type` ("RSA", "EC").
Pkey FromParams(const char* type, const OSSL_PARAM* params) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  // OSSL_PARAM arrays are const-incorrect in the 3.0 interface.
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY,
                        const_cast<OSSL_PARAM*>(params)) != 1)
    return nullptr;
  return Pkey(key);
}

// The RSA public key of RFC 3110 key data.
Pkey RsaKey(std::span<const uint8_t> key) {
  dns::Reader in(key);
  std::size_t exponent_octets = in.U8();
  if (exponent_octets == 0) exponent_octets = in.U16();
  const std::span<const uint8_t> exponent = in.Bytes(exponent_octets);
  const std::span<const uint8_t> modulus = in.Rest();
  if (!in.ok() || exponent.empty() || exponent.size() > kMaxRsaExponentOctets ||
      modulus.empty() || modulus.size() > kMaxRsaModulusOctets ||
      modulus[0] == 0)
    return nullptr;
  Bignum n(
      BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
  Bignum e(
      BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr));
  ParamBuild build(OSSL_PARAM_BLD_new());
  if (!n || !e || !build ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) !=
          1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
    return nullptr;
  Params params(OSSL_PARAM_BLD_to_param(build.get()));
  if (!params) return nullptr;
  return FromParams("RSA", params.get());
}

// The ECDSA public key X | Y on the curve `group`, whose coordinates take
// `octets` octets each.
Pkey EcKey(std::span<const uint8_t> key, const char* group,
           std::size_t octets) {
  if (key.size() != 2 * octets) return nullptr;
  // The uncompressed point of SEC 1: 0x04, X, Y.
  std::vector<uint8_t> point{0x04};
  point.insert(point.end(), key.begin(), key.end());
  ParamBuild build(OSSL_PARAM_BLD_new());
  if (!build ||
      OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME,
                                      group, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                       point.data(), point.size()) != 1)
    return nullptr;
  Params params(OSSL_PARAM_BLD_to_param(build.get()));
  if (!params) return nullptr;
  return FromParams("EC", params.get());
}

// The DER form (SEQUENCE of two INTEGERs) of the ECDSA signature r | s.
std::optional<std::vector<uint8_t>> EcdsaDer(std::span<const uint8_t> sig,
                                             std::size_t octets) {
  if (sig.size() != 2 * octets) return std::nullopt;
  EcdsaSig value(ECDSA_SIG_new());
  Bignum r(BN_bin2bn(sig.data(), static_cast<int>(octets), nullptr));
  Bignum s(BN_bin2bn(sig.data() + octets, static_cast<int>(octets), nullptr));
  if (!value || !r || !s || ECDSA_SIG_set0(value.get(), r.get(), s.get()) != 1)
    return std::nullopt;
  // The signature owns r and s now.
  (void)r.release();
  (void)s.release();
  int size = i2d_ECDSA_SIG(value.get(), nullptr);
  if (size <= 0) return std::nullopt;
  std::vector<uint8_t> der(static_cast<std::size_t>(size));
  unsigned char* out = der.data();
  if (i2d_ECDSA_SIG(value.get(), &out) != size) return std::nullopt;
  return der;
}

// Whether `signature` over `data` verifies with `key` and the digest `md`
// (null for EdDSA, which hashes on its own).
bool Verify(const Pkey& key, const EVP_MD* md, std::span<const uint8_t> data,
            std::span<const uint8_t> signature) {
  if (!key) return false;
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          data.data(), data.size()) == 1;
}

bool VerifyEcdsa(std::span<const uint8_t> key, const char* group,
                 std::size_t octets, const EVP_MD* md,
                 std::span<const uint8_t> data,
                 std::span<const uint8_t> signature) {
  std::optional<std::vector<uint8_t>> der = EcdsaDer(signature, octets);
  return der && Verify(EcKey(key, group, octets), md, data, *der);
}

bool VerifyEddsa(int type, std::size_t key_octets, std::span<const uint8_t> key,
                 std::span<const uint8_t> data,
                 std::span<const uint8_t> signature) {
  if (key.size() != key_octets) return false;
  Pkey pkey(EVP_PKEY_new_raw_public_key(type, nullptr, key.data(), key.size()));
  return Verify(pkey, nullptr, data, signature);
}

}  // namespace

bool VerifySignature(uint8_t algorithm, std::span<const uint8_t> public_key,
                     std::span<const uint8_t> data,
                     std::span<const uint8_t> signature) {
  Init();
  switch (algorithm) {
    case kAlgRsaSha1:
    case kAlgRsaSha1Nsec3:
      return Verify(RsaKey(public_key), EVP_sha1(), data, signature);
    case kAlgRsaSha256:
      return Verify(RsaKey(public_key), EVP_sha256(), data, signature);
    case kAlgRsaSha512:
      return Verify(RsaKey(public_key), EVP_sha512(), data, signature);
    case kAlgEcdsaP256:
      return VerifyEcdsa(public_key, "prime256v1", 32, EVP_sha256(), data,
                         signature);
    case kAlgEcdsaP384:
      return VerifyEcdsa(public_key, "secp384r1", 48, EVP_sha384(), data,
                         signature);
    case kAlgEd25519:
      return VerifyEddsa(EVP_PKEY_ED25519, 32, public_key, data, signature);
    case kAlgEd448:
      return VerifyEddsa(EVP_PKEY_ED448, 57, public_key, data, signature);
    default:
      return false;
  }
}

std::optional<std::vector<uint8_t>> Digest(uint8_t digest_type,
                                           std::span<const uint8_t> data) {
  Init();
  const EVP_MD* md = nullptr;
  switch (digest_type) {
    case kDigestSha1:
      md = EVP_sha1();
      break;
    case kDigestSha256:
      md = EVP_sha256();
      break;
    case kDigestSha384:
      md = EVP_sha384();
      break;
    default:
      return std::nullopt;
  }
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) != 1)
    return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<Sha1Digest> IteratedSha1(std::span<const uint8_t> data,
                                       std::span<const uint8_t> salt,
                                       uint16_t iterations) {
  Init();
  // One context serves every round.
  MdCtx ctx(EVP_MD_CTX_new());
  Sha1Digest digest;
  if (!ctx || !Sha1(ctx.get(), data, salt, &digest)) return std::nullopt;
  for (uint16_t i = 0; i < iterations; ++i) {
    const Sha1Digest previous = digest;
    if (!Sha1(ctx.get(), previous, salt, &digest)) return std::nullopt;
  }
  return digest;
}

}  // namespace zorvik::dnssec
