// What a judge of the top-level trace's steps (-dnssec, -check) asks of the
// engine: more questions to each step's servers, beside the step's own and
// in the same fan-out, and a follow-up round once the step's exchanges
// have all ended. The judge's verdict on a step is its own affair: the
// front end asks for it with the complete step, which names no judge.
#pragma once

#include <string>
#include <vector>

#include "client/step.h"
#include "dns/message.h"

namespace zorvik::client {

class StepJudge {
 public:
  virtual ~StepJudge() = default;

  // The questions to ask every address of every server of the step's zone
  // beside the step's own, in the same fan-out. `step` as it starts: its
  // number, query, zone and parent, nothing asked yet. Called possibly
  // before the step before it has been judged.
  virtual std::vector<dns::Question> SideQuestions(const Step& step) = 0;
  // The same, but asked over TCP whatever the run's transport: their side
  // queries say so (SideQuery::transport). None by default.
  virtual std::vector<dns::Question> TcpSideQuestions(const Step& step) {
    (void)step;
    return {};
  }
  // The questions to ask the step's servers once all of its exchanges have
  // ended, from what they said (for what a side query's replies should
  // have carried and did not); they join `step.side` before the step is
  // handed on. Such a round delays only the step's report. None by default.
  virtual std::vector<dns::Question> FollowUpQuestions(const Step& step) {
    (void)step;
    return {};
  }
};

}  // namespace zorvik::client
