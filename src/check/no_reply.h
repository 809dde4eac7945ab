// Server addresses that gave no reply: a time-out, an ICMP error such as
// "connection refused", or no route to them.
#pragma once

#include <vector>

#include "check/findings.h"
#include "client/step.h"

namespace zorvik::check {

// One kNoReply finding per server address of which an exchange of `step`
// (its own query or a side query, but for one asked again over another
// transport, FindTcp's) ended without a reply, in the order of
// the exchanges (ExchangeLess). Its found value is the cause, the error of
// its first such exchange; its text "ns1.example.com.(192.0.2.1): no reply:
// timeout" when no exchange of the address had a reply, else it names the
// questions that had none ("no reply to SOA example.com.: timeout"). An
// exchange with a reply, even one that could not be read, is no such
// exchange; neither is one that was never sent, nor one that this host had
// no route to the network for ("connect: network is unreachable"), which
// is this host's condition rather than the server's.
std::vector<Finding> FindNoReply(const client::Step& step);

}  // namespace zorvik::check
