// The -check judge: at every step of the trace, where the zone's servers
// disagree with each other or with their parent, and the run's totals.
#pragma once

#include <deque>
#include <map>
#include <optional>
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
  // NS and SOA of the zone (SideQuestionsFor); keeps `parent` for the
  // step's judgement.
  std::vector<dns::Question> SideQuestions(
      const std::string& zone, const client::Delegation* parent) override;
  // The addresses of the parent's in-zone servers with glue that the NS
  // replies did not carry (AddressQuestionsFor).
  std::vector<dns::Question> FollowUpQuestions(
      const client::Step& step) override;
  // Sets step.check to the step's findings: lame servers, differing
  // replies, then the comparisons with the parent and of the serials.
  void Judge(client::Step& step) override;

  // The faults found so far; what the exit status counts.
  int Faults() const { return totals_.faults; }
  Totals Summary() const { return totals_; }

 private:
  // The parent kept for `step`, the next to be judged of its zone; null
  // when it has none.
  const client::Delegation* ParentOf(const client::Step& step) const;

  // Per zone (canonical), the parents given to SideQuestions of the steps
  // not judged yet, in step order: a step may start before the step before
  // it is judged.
  std::map<std::string, std::deque<std::optional<client::Delegation>>> parents_;
  std::set<std::string> zones_;  // canonical zones with a fault
  Totals totals_;
};

}  // namespace zorvik::check
