// A judge of the top-level trace's steps (-dnssec, -check): it may ask each
// step's servers more questions beside the step's own, in the same fan-out,
// and it adds its verdict to each step once all of the step's exchanges
// have ended, before the step is reported.
#pragma once

#include <string>
#include <vector>

#include "client/step.h"
#include "dns/message.h"

namespace zorvik::client {

class StepJudge {
 public:
  virtual ~StepJudge() = default;

  // The questions to ask every address of every server of `zone` beside the
  // step's own. `parent`: the delegation of the step before, when it led to
  // `zone`; null otherwise (the root, or a zone reached after a CNAME).
  // Called when the step starts, possibly before the step before it has
  // been judged.
  virtual std::vector<dns::Question> SideQuestions(
      const std::string& zone, const Delegation* parent) = 0;
  // The questions to ask the step's servers once all of its exchanges have
  // ended, from what they said (for what a side query's replies should
  // have carried and did not); they join `step.side` before the step is
  // judged. Such a round delays only the step's report. None by default.
  virtual std::vector<dns::Question> FollowUpQuestions(const Step& step) {
    (void)step;
    return {};
  }
  // Adds the verdict to `step`, whose responses and side queries are
  // complete, with every reply kept. Steps are judged in their order.
  virtual void Judge(Step& step) = 0;
};

}  // namespace zorvik::client
