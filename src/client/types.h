// The engine's shared vocabulary: servers, responses and the kinds of step.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "dns/message.h"

namespace zorvik::client {

using Duration = std::chrono::nanoseconds;

// One name server of a zone, as a delegation or the root hints name it.
struct Server {
  std::string Name;  // fully qualified, letter case as the record wrote it
  bool HasGlue = false;
  uint32_t TTL = 0;
  std::vector<std::string> Addrs;  // address texts; empty while none known
  Duration LookupRTT{0};
  Error LookupErr;
};

// The outcome of one exchange with one address of one server.
struct Response {
  // The server, shared by the responses of its addresses in one step.
  std::shared_ptr<const client::Server> Server;
  std::string Addr;  // bare address text, no port or brackets
  // The reply, also a partly decoded one beside its decode error. A step
  // keeps only the reply it may still need: its best one, or without one
  // its first; the others are dropped once measured.
  std::shared_ptr<const dns::Message> Msg;
  std::size_t Size = 0;  // the reply's uncompressed wire size; 0 without one
  Duration RTT{0};
  Error Err;
  // The reply's NSID option (RFC 5001), raw, when the query asked for one;
  // an empty option is an empty text, distinct from none.
  std::optional<std::string> Nsid;

  // When the exchange was sent, since the start of the run.
  Duration Sent{0};

  // LookupRTT of the server plus RTT.
  Duration Cost() const;
  // A reply and no error.
  bool ErrorFree() const { return Msg && !Err; }
};

// True when `r` is error-free and its status is one a resolver goes on with:
// NOERROR, NXDOMAIN or YXDOMAIN.
bool Preferred(const Response& r);

// True when `r` is a better choice for a step's best response than `best`
// (nullptr: none yet). Only error-free responses count. One whose status a
// resolver would use (NOERROR, NXDOMAIN, YXDOMAIN) beats one with another
// status (a lame REFUSED or SERVFAIL); then the least cost wins, the earlier
// one on a tie (`r` is the later).
bool Outranks(const Response& r, const Response* best);

// Exchanges of a step that were never sent, and why.
struct NotSent {
  std::size_t Count = 0;
  std::string Reason;
};

// The responses of one step in order of arrival.
class Responses : public std::vector<Response> {
 public:
  using std::vector<Response>::vector;
  // The index of the best response (see Outranks); nullopt when no
  // response is error-free.
  std::optional<std::size_t> Fastest() const;

  // The step's exchanges that were not sent, one entry per reason.
  std::vector<client::NotSent> NotSent;
};

enum ResponseType {
  ResponseTypeDelegation = 1,
  ResponseTypeCNAME = 2,
  ResponseTypeFinal = 3,
};

// The 13 root servers, A to M, each with its IPv4 then its IPv6 address.
extern const std::vector<Server> rootServers;

// True when the names are equal as dns::NameEqual compares them: label by
// label, escapes decoded, ASCII letters lower-cased.
bool domainEqual(std::string_view a, std::string_view b);

}  // namespace zorvik::client
