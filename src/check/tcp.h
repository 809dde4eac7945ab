// Server addresses that answer over one transport and not the other: every
// general-purpose DNS server is to serve TCP as well as UDP.
#pragma once

#include <vector>

#include "check/findings.h"
#include "client/step.h"

namespace zorvik::check {

// The zone's SOA as the judge asks it over TCP beside its UDP side query.
std::vector<dns::Question> TcpSideQuestionsFor(const std::string& zone);

// One kTcp finding per server address of `step` that answered the zone's
// SOA over UDP and not over TCP, or over TCP and not over UDP, in the
// order of the exchanges (ExchangeLess). "Answered" is a reply without an
// error. Its found value is the failing side's error; its text
// "ns1.example.com.(10.0.0.1): answers SOA over UDP but not over TCP:
// connect: connection refused". An address asked only one way (the budget,
// or every query over TCP already) gives none; neither does one this host
// had no route to.
std::vector<Finding> FindTcp(const client::Step& step);

}  // namespace zorvik::check
