// One step of a trace as a value: what was asked, of whom, what came back
// and what the trace made of it. The engine hands a step on only once it is
// complete; the judges and the reports only read it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/types.h"
#include "dns/message.h"
#include "net/transport.h"

namespace zorvik::client {

// A zone entered by a delegation and its servers as recorded, with glue.
struct Delegation {
  std::string zone;  // spelled as the referral spells it
  std::vector<Server> servers;
};

// A referral the trace did not follow, and why.
struct UnfollowedReferral {
  std::string zone;  // the owner of its NS records, as the reply spells it
  std::string reason;
};

// A server of a step without an address to query, and why.
struct Unaddressed {
  std::string server;
  std::string reason;
};

// A question a judge asked the step's servers beside the step's own, and
// every reply to it.
struct SideQuery {
  dns::Question question;
  std::vector<Response> responses;  // in order of arrival
  std::vector<Skipped> not_sent;    // exchanges not sent, by reason
  // The transport the judge asked for when it is not the run's own (see
  // StepJudge::TcpSideQuestions); none: as the run's queries go.
  std::optional<net::Protocol> transport = std::nullopt;
};

struct Step {
  int number = 0;      // from 1
  dns::Message query;  // as sent
  std::string zone;    // the zone whose servers were asked (lower-cased)
  // At the top level, the delegation of the step before, which led to
  // this zone; none for the first step and for a step after a CNAME.
  std::optional<Delegation> parent;
  // In order of arrival; every exchange of the step has ended. Only the
  // best response keeps its reply, unless the step has judges: then every
  // response keeps it.
  std::vector<Response> responses;
  std::optional<std::size_t> best;  // index into responses
  // When the best response became certain (or every exchange had ended
  // without one), since the start of the run: the moment the trace went on.
  Duration decided{0};
  std::vector<Skipped> not_sent;  // exchanges not sent, by reason
  ResponseType type = ResponseTypeFinal;
  std::optional<Delegation> delegation;  // for a delegation
  std::string alias;   // for a CNAME step: the last alias followed
  std::string target;  // and its target, the name asked next
  std::optional<UnfollowedReferral> unfollowed;
  // Servers without an address to query because a bound of the address
  // lookups cut their lookup short, by bound.
  std::vector<Skipped> not_queried;
  // When the step had no address to query at all: each server that had
  // none, and why (as "NXDOMAIN", "no address records", a lookup's error or
  // "only IPv6 addresses, and only IPv4 is asked").
  std::vector<Unaddressed> unaddressed;
  // With judges: their side queries and follow-up queries, in the order
  // they asked them, every exchange ended.
  std::vector<SideQuery> side;

  // The best response; requires `best`.
  const Response& Best() const { return responses[*best]; }
};

// How a trace ended.
enum class TraceEnd {
  kAnswer,     // a final reply
  kError,      // a step without an error-free reply, or with nothing sent
  kStepLimit,  // kMaxSteps steps without a final reply
  kDeadline,   // the run's time limit passed
};

struct TraceResult {
  TraceEnd end = TraceEnd::kAnswer;
  // The final reply, or for kError the failed step's first reply, if any.
  std::shared_ptr<const dns::Message> reply;
  Duration total{0};  // the cold path total
  Error err;          // set for kError
  // For kError: the bound that left the failed step with nothing to query,
  // when that is why it failed; empty otherwise.
  std::string bound;
};

// The end of a trace at a step that had no error-free response: the first
// response's reply and error (its round-trip time counted), else the reason
// nothing was sent, else the bound that left nothing to query, else "no
// response".
TraceResult FailedStep(const Step& step, Duration total);

}  // namespace zorvik::client
