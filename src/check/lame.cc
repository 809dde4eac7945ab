#include "check/lame.h"

#include <algorithm>
#include <string>
#include <utility>

#include "client/classify.h"
#include "dns/message.h"
#include "dns/name.h"

namespace zorvik::check {
namespace {

// What makes `reply` lame, as the finding's found value and its text; empty
// when it is not.
std::pair<std::string, std::string> Cause(const client::Step& step,
                                          const dns::Message& reply) {
  const unsigned rcode = dns::ResponseCode(reply);
  if (IsLameStatus(rcode)) {
    return {RcodeText(rcode), "lame: " + RcodeText(rcode)};
  }
  if (step.query.question.empty()) return {};
  const dns::Question& q = step.query.question.front();
  const client::Classification c =
      client::Classify(reply, q.name, q.type, step.zone);
  // With AA the reply answers from the zone itself: its NS records are the
  // zone's own, not a referral.
  if (c.unfollowed && !reply.header.aa) {
    return {c.unfollowed->zone, "lame: referral to " + c.unfollowed->zone +
                                    " (" + c.unfollowed->reason + ")"};
  }
  const bool answers = std::any_of(
      reply.answer.begin(), reply.answer.end(),
      [&](const dns::Record& rr) { return dns::NameEqual(rr.name, q.name); });
  if (rcode == dns::kRcodeNoError && answers && !reply.header.aa &&
      c.type != client::ResponseTypeDelegation) {
    return {"no AA", "answer without AA"};
  }
  return {};
}

}  // namespace

bool IsLameStatus(unsigned rcode) {
  return rcode == dns::kRcodeServFail || rcode == dns::kRcodeRefused ||
         rcode == dns::kRcodeNotAuth;
}

std::vector<Finding> FindLame(const client::Step& step) {
  std::vector<Finding> findings;
  for (const client::Response& r : step.responses) {
    if (!r.ErrorFree()) continue;
    std::pair<std::string, std::string> cause = Cause(step, *r.Msg);
    if (cause.second.empty()) continue;
    auto it = std::find_if(
        findings.begin(), findings.end(),
        [&cause](const Finding& f) { return f.text == cause.second; });
    if (it == findings.end()) {
      findings.push_back(Finding{Kind::kLame,
                                 step.zone,
                                 {},
                                 {},
                                 "",
                                 std::move(cause.first),
                                 std::move(cause.second)});
      it = findings.end() - 1;
    }
    AddExchange(*it, r);
  }
  // The text so far is the cause alone; the exchanges go in front of it.
  for (Finding& f : findings) f.text = ExchangesText(f) + ": " + f.text;
  std::stable_sort(findings.begin(), findings.end(), FirstExchangeLess);
  return findings;
}

}  // namespace zorvik::check
