// What one server's reply proves with the trusted keys of the zone asked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dns/message.h"
#include "dnssec/step_verdict.h"
#include "dnssec/verifier.h"

namespace zorvik::dnssec {

// The keys of a zone whose DNSKEY RRset a trusted DS or anchor vouched for.
struct ZoneKeys {
  std::string zone;
  std::vector<dns::Record> keys;
};

// What a referral says of the child zone's chain.
struct ChildTrust {
  std::string zone;  // as the referral spells it
  Security security = Security::kIndeterminate;
  std::vector<dns::Record> ds;  // kSecure: the validated DS RRset
  std::optional<Reason> reason;
};

struct ReplyJudgement {
  ServerVerdict verdict;
  std::string proof;  // what was checked, for the step's link line
  std::optional<ChildTrust> child;  // for a referral to a deeper zone
};

// Judges `reply` to `question`, asked of the servers of `keys.zone`: a
// referral by its DS RRset or the proof that there is none; an answer by
// every RRset of its answer section (a wildcard expansion with the proof
// that the name itself does not exist); NXDOMAIN and NODATA by the SOA's
// signature and the NSEC or NSEC3 proof. Its signature checks count as one
// reply's (Verifier::StartReply).
ReplyJudgement JudgeReply(const dns::Message& reply,
                          const dns::Question& question, const ZoneKeys& keys,
                          Verifier& verifier);

}  // namespace zorvik::dnssec
