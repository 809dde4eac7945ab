// Fuzz target for the DNSSEC primitives: fuzzed octets become DNSKEY, DS,
// RRSIG and other records' data, which the record views, the canonical
// form, the signed data, the signature checks and the Verifier must take
// without crashing; the same octets as text go to the trust anchor and
// time parsers.
//
// Input: a 4-octet validation time, then records until the data ends:
// type (2 octets), owner (1 octet, an index into kOwners), data length
// (2 octets) and the data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "dns/coding.h"
#include "dns/message.h"
#include "dnssec/anchor.h"
#include "dnssec/canonical.h"
#include "dnssec/crypto.h"
#include "dnssec/records.h"
#include "dnssec/time.h"
#include "dnssec/verifier.h"

namespace {

using zorvik::dns::Record;
namespace dns = zorvik::dns;
namespace dnssec = zorvik::dnssec;

constexpr std::string_view kOwners[] = {"example.", "www.example.",
                                        "*.example.", "a.b.EXAMPLE.", "."};
constexpr std::size_t kMaxRecords = 64;

struct Input {
  uint32_t now = 0;
  std::vector<Record> rrset, rrsigs, dnskeys, ds;
};

Input Split(std::span<const uint8_t> data) {
  dns::Reader in(data);
  Input out;
  out.now = in.U32();
  for (std::size_t n = 0; in.ok() && in.left() > 0 && n < kMaxRecords; ++n) {
    Record rr;
    rr.type = in.U16();
    rr.name = kOwners[in.U8() % std::size(kOwners)];
    std::span<const uint8_t> rdata = in.Bytes(in.U16());
    if (!in.ok()) break;
    rr.rdata.assign(rdata.begin(), rdata.end());
    switch (rr.type) {
      case dns::kTypeRRSIG:
        out.rrsigs.push_back(std::move(rr));
        break;
      case dns::kTypeDNSKEY:
        out.dnskeys.push_back(std::move(rr));
        break;
      case dns::kTypeDS:
        out.ds.push_back(std::move(rr));
        break;
      default:
        // An RRset is one owner and type: the first record's.
        if (out.rrset.empty() ||
            (rr.type == out.rrset[0].type && rr.name == out.rrset[0].name))
          out.rrset.push_back(std::move(rr));
    }
  }
  return out;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "dnssec_fuzz: %s\n", what);
  std::abort();
}

void Views(const Input& input) {
  for (const Record& rr : input.dnskeys) {
    (void)dnssec::KeyTag(rr.rdata);
    if (auto key = dnssec::ParseDnskey(rr)) {
      for (const Record& ds : input.ds) {
        if (auto d = dnssec::ParseDs(ds))
          (void)dnssec::DsMatches(*d, rr.name, rr);
      }
    }
  }
  for (const Record& rr : input.rrsigs) {
    std::optional<dnssec::Rrsig> sig = dnssec::ParseRrsig(rr);
    if (!sig || input.rrset.empty()) continue;
    std::optional<std::vector<uint8_t>> data =
        dnssec::SignedData(*sig, input.rrset);
    if (!data) continue;
    for (const Record& key : input.dnskeys) {
      if (auto k = dnssec::ParseDnskey(key))
        (void)dnssec::VerifySignature(sig->algorithm, k->public_key, *data,
                                      sig->signature);
    }
  }
  for (const Record& rr : input.rrset) {
    std::vector<uint8_t> canonical = dnssec::CanonicalRdata(rr.type, rr.rdata);
    if (canonical.size() != rr.rdata.size())
      Fail("canonical rdata changed length");
  }
}

void Verdicts(const Input& input) {
  dnssec::Verifier verifier(input.now);
  const dnssec::Outcome first = verifier.VerifyRrset(input.rrset, input.rrsigs,
                                                     "example.", input.dnskeys);
  const uint64_t checks = verifier.crypto_verifications();
  const dnssec::Outcome again = verifier.VerifyRrset(input.rrset, input.rrsigs,
                                                     "example.", input.dnskeys);
  if (verifier.crypto_verifications() != checks)
    Fail("a repeated verification ran the cryptography again");
  if (again.security != first.security || again.reason != first.reason)
    Fail("a repeated verification changed its verdict");
  (void)verifier.VerifyKeys(input.dnskeys, input.rrsigs, "example.", input.ds);
  (void)verifier.VerifyKeysWithAnchorKeys(input.dnskeys, input.rrsigs,
                                          "example.", input.dnskeys);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const Input input = Split(bytes);
  Views(input);
  Verdicts(input);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  dnssec::TrustAnchors anchors;
  (void)dnssec::ParseTrustAnchors(text, "fuzz", &anchors);
  if (std::optional<int64_t> t = dnssec::ParseDnssecTime(text)) {
    (void)dnssec::TimeText(*t);
    (void)dnssec::TimeText(dnssec::SignatureInstant(input.now, *t));
  }
  return 0;
}
