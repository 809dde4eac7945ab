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
#include "net/transport.h"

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

// How far an error-free reply lets a trace go on, best first. Within a step
// a reply of a better standing outranks any of a worse one, whatever their
// costs.
enum class Standing {
  // Authoritative (AA set), or a referral down that the trace follows.
  kGoesOn,
  // An answer, alias or denial without AA, as a lame or recursive server
  // gives from its cache: authoritative data ranks above it (RFC 2181
  // section 5.4.1).
  kNotAuthoritative,
  // A referral sideways or upward, which the trace will not follow.
  kUnfollowed,
};

// What the reports show of a reply, kept when the reply itself is dropped.
struct ReplyOutline {
  dns::Header header;
  // The full status: the header's RCODE joined with the extended RCODE of
  // the OPT record (dns::ResponseCode).
  unsigned status = 0;
  // The records of each section, as decoded.
  std::size_t question = 0, answer = 0, authority = 0, additional = 0;
};

// The outline of `reply`.
ReplyOutline OutlineOf(const dns::Message& reply);

// The first leg of an exchange whose UDP reply came truncated (TC set), so
// that the query went again over TCP to the same address.
struct TruncatedLeg {
  std::size_t Size = 0;  // the truncated reply's uncompressed wire size
  std::optional<ReplyOutline> Outline;
  Duration RTT{0};
  Duration Sent{0};  // since the start of the run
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
  std::optional<ReplyOutline> Outline;  // set whenever a reply was read
  Duration RTT{0};
  Error Err;
  // The reply's NSID option (RFC 5001), raw, when the query asked for one;
  // an empty option is an empty text, distinct from none.
  std::optional<std::string> Nsid;

  // When the exchange was sent, since the start of the run; over TCP, when
  // it began to connect.
  Duration Sent{0};
  // Which transport carried the exchange that gave Msg, Size, RTT and Err.
  net::Protocol Transport = net::Protocol::kUdp;
  // Over TCP: the part of RTT the connection took to set up.
  Duration Connect{0};
  // Set when this is the TCP exchange that a truncated UDP reply led to:
  // that UDP exchange.
  std::optional<TruncatedLeg> Truncated;
  // The reply's standing as the step's collector ranked it (ReplyStanding);
  // meaningless without an error-free reply.
  client::Standing Standing = client::Standing::kGoesOn;

  // LookupRTT of the server plus RTT, plus the truncated UDP exchange's
  // RTT before a TCP one: what a resolver spends to get this reply.
  Duration Cost() const;
  // A reply and no error.
  bool ErrorFree() const { return Msg && !Err; }
};

// True when `r` is of the best kind a step can have: error-free, of a status
// a resolver goes on with (NOERROR, NXDOMAIN or YXDOMAIN) and of the
// standing kGoesOn. Only a reply of this kind can decide a step before its
// other exchanges have ended.
bool Preferred(const Response& r);

// True when `r` is a better choice for a step's best response than `best`
// (nullptr: none yet). Only error-free responses count. One whose status a
// resolver would use (NOERROR, NXDOMAIN, YXDOMAIN) beats one with another
// status (a lame REFUSED or SERVFAIL); then the better standing wins, then
// the least cost, the earlier one on a tie (`r` is the later).
bool Outranks(const Response& r, const Response* best);

// The index of the best of `responses` (see Outranks); nullopt when none is
// error-free.
std::optional<std::size_t> Fastest(const std::vector<Response>& responses);

// What a step left out for one reason: exchanges it did not send, or
// servers it did not query.
struct Skipped {
  std::size_t count = 0;
  std::string reason;
  friend bool operator==(const Skipped&, const Skipped&) = default;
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
