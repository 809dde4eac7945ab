// Fuzz target for the denial proofs: a fuzzed message is decoded and every
// proof runs over its authority records, for its question in the zone of
// its first SOA record (the root without one). Whatever the records, each
// proof must end with a well-formed outcome: a proof text when secure, a
// reason of NSEC missing when bogus.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "dns/message.h"
#include "dns/wire.h"
#include "dnssec/denial.h"

namespace {

using zorvik::dnssec::Denial;
using zorvik::dnssec::Ede;
using zorvik::dnssec::Security;

void Check(const char* proof, const Denial& d) {
  bool well_formed =
      d.reason ? d.proof.empty() && !d.reason->text.empty() : !d.proof.empty();
  if (d.security == Security::kSecure) well_formed = well_formed && !d.reason;
  if (d.security == Security::kBogus) {
    well_formed =
        well_formed && d.reason && d.reason->code == Ede::kNsecMissing;
  }
  if (d.security == Security::kIndeterminate) well_formed = false;
  if (!well_formed) {
    std::fprintf(stderr, "denial_fuzz: %s: malformed outcome\n", proof);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zorvik::dns::Message msg;
  if (zorvik::dns::Decode(std::span(data, size), &msg)) return 0;
  std::string qname = msg.question.empty() ? "." : msg.question[0].name;
  uint16_t qtype = msg.question.empty() ? 1 : msg.question[0].type;
  std::string zone = ".";
  std::string child = qname;
  for (const zorvik::dns::Record& rr : msg.authority) {
    if (rr.type == zorvik::dns::kTypeSOA && zone == ".") zone = rr.name;
    if (rr.type == zorvik::dns::kTypeNS) child = rr.name;
  }
  // The RRSIG labels field comes from the message ID, as a fuzzed number.
  auto labels = static_cast<uint8_t>(msg.header.id & 0xff);
  const auto& records = msg.authority;
  Check("nodata", zorvik::dnssec::ProveNoData(qname, qtype, zone, records));
  Check("nxdomain", zorvik::dnssec::ProveNxDomain(qname, zone, records));
  Check("no ds", zorvik::dnssec::ProveNoDs(child, zone, records));
  Check("wildcard",
        zorvik::dnssec::ProveWildcardAnswer(qname, labels, zone, records));
  return 0;
}
