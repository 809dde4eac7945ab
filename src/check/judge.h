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
  // NS and SOA of the zone (SideQuestionsFor).
  std::vector<dns::Question> SideQuestions(const std::string& zone) override;
  // The addresses of the parent's in-zone servers with glue that the NS
  // replies did not carry (AddressQuestionsFor).
  std::vector<dns::Question> FollowUpQuestions(
      const client::Step& step) override;
  // The findings of `step`, complete with its side queries: lame servers,
  // differing replies, then the comparisons with its parent and of the
  // serials. They count in the run's totals; steps are to be judged in
  // their order, each once.
  StepFindings Judge(const client::Step& step);

  // The faults found so far; what the exit status counts.
  int Faults() const { return totals_.faults; }
  Totals Summary() const { return totals_; }

 private:
  std::set<std::string> zones_;  // canonical zones with a fault
  Totals totals_;
};

}  // namespace zorvik::check
