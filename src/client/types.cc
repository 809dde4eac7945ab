#include "client/types.h"

#include "client/root_hints.h"
#include "dns/name.h"

namespace zorvik::client {
namespace {

constexpr uint32_t kRootTTL = 446311;

Server Root(const char* name, const char* v4, const char* v6) {
  return Server{name, true, kRootTTL, {v4, v6}, Duration{0}, Error()};
}

}  // namespace

const std::vector<Server>& RootHints() {
  static const auto* const hints = new std::vector<Server>{
      Root("A.root-servers.net.", "198.41.0.4", "2001:503:ba3e::2:30"),
      Root("B.root-servers.net.", "199.9.14.201", "2001:500:200::b"),
      Root("C.root-servers.net.", "192.33.4.12", "2001:500:2::c"),
      Root("D.root-servers.net.", "199.7.91.13", "2001:500:2d::d"),
      Root("E.root-servers.net.", "192.203.230.10", "2001:500:a8::e"),
      Root("F.root-servers.net.", "192.5.5.241", "2001:500:2f::f"),
      Root("G.root-servers.net.", "192.112.36.4", "2001:500:12::d0d"),
      Root("H.root-servers.net.", "198.97.190.53", "2001:500:1::53"),
      Root("I.root-servers.net.", "192.36.148.17", "2001:7fe::53"),
      Root("J.root-servers.net.", "192.58.128.30", "2001:503:c27::2:30"),
      Root("K.root-servers.net.", "193.0.14.129", "2001:7fd::1"),
      Root("L.root-servers.net.", "199.7.83.42", "2001:500:9f::42"),
      Root("M.root-servers.net.", "202.12.27.33", "2001:dc3::35"),
  };
  return *hints;
}

const std::vector<Server> rootServers = RootHints();

ReplyOutline OutlineOf(const dns::Message& reply) {
  return ReplyOutline{reply.header,           dns::ResponseCode(reply),
                      reply.question.size(),  reply.answer.size(),
                      reply.authority.size(), reply.additional.size()};
}

Duration Response::Cost() const {
  return (Server ? Server->LookupRTT : Duration{0}) + RTT +
         (Truncated ? Truncated->RTT : Duration{0});
}

namespace {

// A status a resolver goes on with: the answer, or the proof that the name
// or the data does not exist.
bool UsableStatus(const dns::Message& reply) {
  const unsigned code = dns::ResponseCode(reply);
  return code == dns::kRcodeNoError || code == dns::kRcodeNXDomain ||
         code == dns::kRcodeYXDomain;
}

}  // namespace

bool Preferred(const Response& r) {
  return r.ErrorFree() && UsableStatus(*r.Msg) &&
         r.Standing == Standing::kGoesOn;
}

bool Outranks(const Response& r, const Response* best) {
  if (!r.ErrorFree()) return false;
  if (best == nullptr) return true;
  const bool usable = UsableStatus(*r.Msg);
  const bool best_usable = UsableStatus(*best->Msg);
  if (usable != best_usable) return usable;
  if (r.Standing != best->Standing) return r.Standing < best->Standing;
  return r.Cost() < best->Cost();
}

std::optional<std::size_t> Fastest(const std::vector<Response>& responses) {
  std::optional<std::size_t> pick;
  for (std::size_t i = 0; i < responses.size(); ++i) {
    if (Outranks(responses[i], pick ? &responses[*pick] : nullptr)) pick = i;
  }
  return pick;
}

bool domainEqual(std::string_view a, std::string_view b) {
  return dns::NameEqual(a, b);
}

}  // namespace zorvik::client
