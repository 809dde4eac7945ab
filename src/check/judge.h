// The -check judge: at every step of the trace, where the zone's servers
// disagree with each other or with their parent, and the run's totals.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "check/findings.h"
#include "client/judge.h"

namespace zorvik::check {

// The run's totals for the summary line.
struct Totals {
  int faults = 0;  // findings that are faults
  int notes = 0;   // findings for information only
  int zones = 0;   // distinct zones with at least one fault
};

class CheckJudge : public client::StepJudge {
 public:
  // NS and SOA of the zone (SideQuestionsFor), and at the first step of a
  // zone that a delegation led to the addresses of the parent's server
  // names inside the zone (AddressQuestionsFor); not at its later steps,
  // which would only ask them again. Steps start in their order.
  std::vector<dns::Question> SideQuestions(const client::Step& step) override;
  // The zone's SOA once more, over TCP (TcpSideQuestionsFor).
  std::vector<dns::Question> TcpSideQuestions(
      const client::Step& step) override;
  // The findings of `step`, complete with its side queries: server
  // addresses without a reply, lame servers, differing replies (the DNSKEY
  // replies too, when -dnssec asked them), then the comparisons with its
  // parent and of the SOA records, then the addresses answering over one
  // transport only. They count in the run's totals; steps
  // are to be judged in their order, each once.
  StepFindings Judge(const client::Step& step);

  // The faults found so far; what the exit status counts.
  int Faults() const { return totals_.faults; }
  Totals Summary() const { return totals_; }

 private:
  std::set<std::string> zones_;  // canonical zones with a fault
  // Canonical zones whose servers' addresses were asked.
  std::set<std::string> addresses_asked_;
  Totals totals_;
};

}  // namespace zorvik::check
