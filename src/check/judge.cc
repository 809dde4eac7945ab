#include "check/judge.h"

#include <iterator>
#include <utility>

#include "check/lame.h"
#include "check/no_reply.h"
#include "check/parent_child.h"
#include "check/reply_groups.h"
#include "check/tcp.h"
#include "dns/name.h"

namespace zorvik::check {

std::vector<dns::Question> CheckJudge::SideQuestions(const client::Step& step) {
  std::vector<dns::Question> questions = SideQuestionsFor(step.zone);
  if (step.parent &&
      addresses_asked_.insert(dns::CanonicalName(step.zone)).second) {
    const std::vector<dns::Question> addresses =
        AddressQuestionsFor(step.zone, &*step.parent);
    questions.insert(questions.end(), addresses.begin(), addresses.end());
  }
  return questions;
}

std::vector<dns::Question> CheckJudge::TcpSideQuestions(
    const client::Step& step) {
  return TcpSideQuestionsFor(step.zone);
}

StepFindings CheckJudge::Judge(const client::Step& step) {
  StepFindings result;
  std::vector<Finding>& all = result.findings;
  const auto append = [&all](std::vector<Finding> part) {
    std::move(part.begin(), part.end(), std::back_inserter(all));
  };
  append(FindNoReply(step));
  append(FindLame(step));
  append(CompareReplies(step));
  append(CompareKeyReplies(step));
  append(CompareWithParent(step, step.parent ? &*step.parent : nullptr));
  append(FindTcp(step));
  const int faults = CountFaults(result);
  totals_.faults += faults;
  totals_.notes += static_cast<int>(all.size()) - faults;
  if (faults > 0) zones_.insert(dns::CanonicalName(step.zone));
  totals_.zones = static_cast<int>(zones_.size());
  return result;
}

}  // namespace zorvik::check
