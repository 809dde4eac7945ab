// judge_bench — what the DNSSEC judge's cryptography costs, for
// bench/judges.py.
//
// usage: judge_bench verify [SECONDS]
//        judge_bench trace TRUST_ANCHOR_FILE NAME...
//
// verify: for each algorithm, makes a key with OpenSSL, signs 256 octets
// with it, and calls dnssec::VerifySignature on the DNSKEY form of the key
// and the RRSIG form of the signature for SECONDS (default 2) each; then,
// for comparison, OpenSSL's own verification with the key decoded once.
// Prints one line per algorithm:
//   <algorithm> <name> <VerifySignature/s by CPU> <by wall> <EVP/s by CPU>
// trace: traces each NAME (type A) from the root with the DNSSEC judge, as
// `zorvik -dnssec -trust-anchor FILE NAME` does, and prints per name:
//   <name> <verdict> <signature checks> <cryptographic verifications>
//   <DS digests>
// the second count being those the judge's cache did not answer, the third
// the DS digests of keys computed (each key's once per run). Run it
// only in a sealed namespace (lab/world).
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/dnssec_text.h"
#include "client/client.h"
#include "dnssec/anchor.h"
#include "dnssec/crypto.h"
#include "dnssec/judge.h"
#include "net/udp_transport.h"

namespace {

using namespace zorvik;
using Bytes = std::vector<uint8_t>;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

struct Algorithm {
  uint8_t number;
  const char* name;
  const char* digest;  // null for EdDSA
};

constexpr Algorithm kAlgorithms[] = {
    {8, "RSASHA256 (2048)", "SHA256"}, {10, "RSASHA512 (2048)", "SHA512"},
    {13, "ECDSAP256SHA256", "SHA256"}, {14, "ECDSAP384SHA384", "SHA384"},
    {15, "ED25519", nullptr},          {16, "ED448", nullptr},
};

Pkey MakeKey(uint8_t algorithm) {
  switch (algorithm) {
    case 8:
    case 10:
      return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
    case 13:
      return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    case 14:
      return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
    case 15:
      return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    default:
      return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED448"));
  }
}

Bytes BignumBytes(const EVP_PKEY* key, const char* param) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, param, &bn) != 1) return {};
  Bytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

// The key as a DNSKEY's public key field: RFC 3110 for RSA, X | Y for
// ECDSA, the raw key for EdDSA.
Bytes DnskeyForm(uint8_t algorithm, const EVP_PKEY* key) {
  if (algorithm == 8 || algorithm == 10) {
    const Bytes e = BignumBytes(key, OSSL_PKEY_PARAM_RSA_E);
    const Bytes n = BignumBytes(key, OSSL_PKEY_PARAM_RSA_N);
    Bytes out{static_cast<uint8_t>(e.size())};
    out.insert(out.end(), e.begin(), e.end());
    out.insert(out.end(), n.begin(), n.end());
    return out;
  }
  if (algorithm == 13 || algorithm == 14) {
    Bytes point(133);
    std::size_t len = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                    point.size(), &len);
    return Bytes(point.begin() + 1, point.begin() + static_cast<long>(len));
  }
  std::size_t len = 0;
  EVP_PKEY_get_raw_public_key(key, nullptr, &len);
  Bytes out(len);
  EVP_PKEY_get_raw_public_key(key, out.data(), &len);
  return out;
}

Bytes Sign(const Algorithm& a, EVP_PKEY* key, const Bytes& data) {
  MdCtx ctx(EVP_MD_CTX_new());
  std::size_t len = 0;
  if (EVP_DigestSignInit_ex(ctx.get(), nullptr, a.digest, nullptr, nullptr, key,
                            nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, data.data(), data.size()) != 1)
    return {};
  Bytes sig(len);
  EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size());
  sig.resize(len);
  return sig;
}

// A DER ECDSA signature as RRSIG's r | s, each `half` octets.
Bytes RawEcdsa(const Bytes& der, int half) {
  const uint8_t* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (sig == nullptr) return {};
  Bytes out(static_cast<std::size_t>(2 * half));
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.data(), half);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.data() + half, half);
  ECDSA_SIG_free(sig);
  return out;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Rate {
  double per_cpu_second = 0;
  double per_wall_second = 0;
  bool all_true = true;
};

// Calls `verify` until `seconds` of CPU time have passed.
template <typename F>
Rate Measure(double seconds, F verify) {
  const double cpu0 = CpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  uint64_t n = 0;
  Rate rate;
  double cpu = 0;
  do {
    for (int i = 0; i < 16; ++i) rate.all_true &= verify();
    n += 16;
    cpu = CpuSeconds() - cpu0;
  } while (cpu < seconds);
  const std::chrono::duration<double> wall =
      std::chrono::steady_clock::now() - wall0;
  rate.per_cpu_second = static_cast<double>(n) / cpu;
  rate.per_wall_second = static_cast<double>(n) / wall.count();
  return rate;
}

int VerifyRates(double seconds) {
  Bytes data(256);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 + 1);
  for (const Algorithm& a : kAlgorithms) {
    Pkey key = MakeKey(a.number);
    const Bytes der = key ? Sign(a, key.get(), data) : Bytes{};
    if (der.empty()) {
      std::printf("%u %s unavailable\n", a.number, a.name);
      continue;
    }
    const Bytes public_key = DnskeyForm(a.number, key.get());
    const Bytes sig = a.number == 13   ? RawEcdsa(der, 32)
                      : a.number == 14 ? RawEcdsa(der, 48)
                                       : der;
    const Rate ours = Measure(seconds, [&] {
      return dnssec::VerifySignature(a.number, public_key, data, sig);
    });
    // OpenSSL alone: the key decoded once, a context per verification.
    const Rate evp = Measure(seconds, [&] {
      MdCtx ctx(EVP_MD_CTX_new());
      return EVP_DigestVerifyInit_ex(ctx.get(), nullptr, a.digest, nullptr,
                                     nullptr, key.get(), nullptr) == 1 &&
             EVP_DigestVerify(ctx.get(), der.data(), der.size(), data.data(),
                              data.size()) == 1;
    });
    if (!ours.all_true || !evp.all_true) {
      std::fprintf(stderr, "judge_bench: %s did not verify\n", a.name);
      return 1;
    }
    std::printf("%u %s %.0f %.0f %.0f\n", a.number, a.name, ours.per_cpu_second,
                ours.per_wall_second, evp.per_cpu_second);
    std::fflush(stdout);
  }
  return 0;
}

int TraceCounts(const std::string& anchor_file,
                const std::vector<std::string>& names) {
  std::ifstream file(anchor_file);
  std::ostringstream text;
  text << file.rdbuf();
  dnssec::TrustAnchors anchors;
  if (const Error e =
          dnssec::ParseTrustAnchors(text.str(), anchor_file, &anchors)) {
    std::fprintf(stderr, "judge_bench: %s\n", e.message().c_str());
    return 1;
  }
  for (const std::string& name : names) {
    dnssec::DnssecJudge judge(anchors,
                              static_cast<uint32_t>(std::time(nullptr)));
    client::Client client(std::make_shared<net::UdpTransport>(),
                          std::chrono::milliseconds(500));
    client.AddJudge(judge);
    dns::Message query;
    query.SetQuestion(name, dns::kTypeA);
    query.SetEdns0(4096, true);
    client.RecursiveQuery(
        query, [&judge](const client::Step& step) { judge.Judge(step); });
    std::printf(
        "%s %s %llu %llu %llu\n", name.c_str(),
        std::string(cli::SecurityText(judge.Verdict().security)).c_str(),
        static_cast<unsigned long long>(judge.verifier().signature_checks()),
        static_cast<unsigned long long>(
            judge.verifier().crypto_verifications()),
        static_cast<unsigned long long>(judge.verifier().ds_digests()));
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "verify" && args.size() <= 2)
    return VerifyRates(args.size() == 2 ? std::stod(args[1]) : 2.0);
  if (args.size() >= 3 && args[0] == "trace")
    return TraceCounts(args[1], {args.begin() + 2, args.end()});
  std::fputs(
      "usage: judge_bench verify [SECONDS]\n"
      "       judge_bench trace TRUST_ANCHOR_FILE NAME...\n",
      stderr);
  return 2;
}
