/*
 * Compares how each server address answered the zone's SOA over the run's own transport and over
 * TCP, and reports those where just one of the two succeeded. FindTcp picks the two side queries
 * out of the step, pairs their responses by server name and address, and skips pairs that ended
 * alike or failed for want of a route.
 */
#include "check/tcp.h"

#include <algorithm>
#include <string>
#include <utility>

#include "dns/name.h"
#include "dns/types.h"

namespace zorvik::check {
namespace {

// The zone's SOA side query asked over `transport` (none: the run's), or
// null.
const client::SideQuery* SoaQuery(const client::Step& step,
                                  std::optional<net::Protocol> transport) {
  for (const client::SideQuery& side : step.side) {
    if (side.question.type == dns::kTypeSOA && side.transport == transport &&
        dns::NameEqual(side.question.name, step.zone)) {
      return &side;
    }
  }
  return nullptr;
}

const client::Response* SameAddress(const client::SideQuery& side,
                                    const client::Response& r) {
  for (const client::Response& other : side.responses) {
    // The address alone would not do, as two server names can share one; a response without a
    // server matches nothing.
    if (other.Addr == r.Addr && other.Server && r.Server &&
        other.Server->Name == r.Server->Name) {
      return &other;
    }
  }
  return nullptr;
}

bool LocalOnly(const Error& err) {
  return err.cause() == "connect: network is unreachable";
}

}  // namespace

std::vector<dns::Question> TcpSideQuestionsFor(const std::string& zone) {
  return {{zone, dns::kTypeSOA, dns::kClassIN}};
}

std::vector<Finding> FindTcp(const client::Step& step) {
  std::vector<Finding> findings;
  const client::SideQuery* udp = SoaQuery(step, std::nullopt);
  const client::SideQuery* tcp = SoaQuery(step, net::Protocol::kTcp);
  if (udp == nullptr || tcp == nullptr) return findings;
  for (const client::Response& over_udp : udp->responses) {
    const client::Response* over_tcp = SameAddress(*tcp, over_udp);
    if (over_tcp == nullptr || over_udp.ErrorFree() == over_tcp->ErrorFree()) {
      continue;
    }
    // The outcomes differ here, so exactly one side failed.
    const client::Response& failed =
        over_udp.ErrorFree() ? *over_tcp : over_udp;
    if (LocalOnly(failed.Err)) continue;
    Finding f;
    f.kind = Kind::kTcp;
    f.zone = step.zone;
    AddExchange(f, over_udp);
    // A response can lack a message without carrying an error, hence the fallback.
    f.found = failed.Err ? std::string(failed.Err.cause()) : "no reply";
    f.text =
        ExchangesText(f) +
        (over_udp.ErrorFree() ? ": answers SOA over UDP but not over TCP"
                              : ": answers SOA over TCP but not over UDP") +
        ": " + f.found;
    findings.push_back(std::move(f));
  }
  // Findings were gathered in the order of the UDP responses, which need not be that of the
  // servers.
  std::stable_sort(findings.begin(), findings.end(), FirstExchangeLess);
  return findings;
}

}  // namespace zorvik::check
