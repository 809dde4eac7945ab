#include "check/judge.h"

#include <iterator>
#include <memory>
#include <utility>

#include "check/lame.h"
#include "check/parent_child.h"
#include "check/reply_groups.h"
#include "dns/name.h"

namespace zorvik::check {

std::vector<dns::Question> CheckJudge::SideQuestions(
    const std::string& zone, const client::Delegation* parent) {
  std::optional<client::Delegation> kept;
  if (parent != nullptr) kept = *parent;
  parents_[dns::CanonicalName(zone)].push_back(std::move(kept));
  return SideQuestionsFor(zone);
}

const client::Delegation* CheckJudge::ParentOf(const client::Step& step) const {
  const auto it = parents_.find(dns::CanonicalName(step.zone));
  if (it == parents_.end() || !it->second.front()) return nullptr;
  return &*it->second.front();
}

std::vector<dns::Question> CheckJudge::FollowUpQuestions(
    const client::Step& step) {
  return AddressQuestionsFor(step, ParentOf(step));
}

void CheckJudge::Judge(client::Step& step) {
  const std::string zone = dns::CanonicalName(step.zone);
  std::optional<client::Delegation> parent;
  if (auto it = parents_.find(zone); it != parents_.end()) {
    parent = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) parents_.erase(it);
  }
  auto result = std::make_shared<StepFindings>();
  std::vector<Finding>& all = result->findings;
  const auto append = [&all](std::vector<Finding> part) {
    std::move(part.begin(), part.end(), std::back_inserter(all));
  };
  append(FindLame(step));
  append(CompareReplies(step));
  append(CompareWithParent(step, parent ? &*parent : nullptr));
  const int faults = CountFaults(*result);
  totals_.faults += faults;
  totals_.notes += static_cast<int>(all.size()) - faults;
  if (faults > 0) zones_.insert(zone);
  totals_.zones = static_cast<int>(zones_.size());
  step.check = std::move(result);
}

}  // namespace zorvik::check
