#include "check/no_reply.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "dns/types.h"

namespace zorvik::check {
namespace {

// What the exchanges with one server address came to.
struct Address {
  std::string server;
  std::string addr;
  std::size_t exchanges = 0;
  std::string cause;                   // of the first without a reply
  std::vector<std::string> questions;  // without a reply, as text
};

std::string QuestionText(const dns::Question& q) {
  return dns::TypeText(q.type) + " " + q.name;
}

// True for an exchange that this host could not send for want of a route
// to the address's network (no IPv6 here, say): it says nothing of the
// server.
bool LocalOnly(const Error& err) {
  return err.cause() == "connect: network is unreachable";
}

void Count(const client::Response& r, const std::string& question,
           std::vector<Address>* addresses) {
  if (!r.Msg && LocalOnly(r.Err)) return;
  const std::string server = r.Server ? r.Server->Name : "";
  auto it = std::find_if(
      addresses->begin(), addresses->end(),
      [&](const Address& a) { return a.addr == r.Addr && a.server == server; });
  if (it == addresses->end()) {
    addresses->push_back(Address{server, r.Addr, 0, "", {}});
    it = addresses->end() - 1;
  }
  ++it->exchanges;
  if (r.Msg || !r.Err) return;
  if (it->questions.empty()) it->cause = std::string(r.Err.cause());
  it->questions.push_back(question);
}

}  // namespace

std::vector<Finding> FindNoReply(const client::Step& step) {
  std::vector<Address> addresses;
  const std::string own = step.query.question.empty()
                              ? std::string()
                              : QuestionText(step.query.question.front());
  for (const client::Response& r : step.responses) Count(r, own, &addresses);
  for (const client::SideQuery& side : step.side) {
    // A question asked again over another transport is FindTcp's.
    if (side.transport) continue;
    const std::string question = QuestionText(side.question);
    for (const client::Response& r : side.responses) {
      Count(r, question, &addresses);
    }
  }
  std::vector<Finding> findings;
  for (Address& a : addresses) {
    if (a.questions.empty()) continue;
    Finding f;
    f.kind = Kind::kNoReply;
    f.zone = step.zone;
    AddExchange(f, a.server, a.addr);
    f.found = a.cause;
    const std::string which = a.questions.size() == a.exchanges
                                  ? std::string()
                                  : " to " + ShortList(a.questions);
    f.text = ExchangesText(f) + ": no reply" + which + ": " + a.cause;
    findings.push_back(std::move(f));
  }
  std::stable_sort(findings.begin(), findings.end(), FirstExchangeLess);
  return findings;
}

}  // namespace zorvik::check
