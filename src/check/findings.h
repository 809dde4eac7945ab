// What -check finds wrong at a step: where the servers of a zone disagree
// with each other or with their parent. Findings are plain values; the
// reports only format them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/types.h"

namespace zorvik::check {

// What a finding is about. KindTable() holds each kind's name and severity;
// a new kind is one enumerator and one row there.
enum class Kind {
  kNoReply,           // a server address that gave no reply to a query
  kDiffers,           // a reply's content differs from the most common one
  kLame,              // a server that does not serve the zone as it should
  kNoSoa,             // an authoritative reply for the apex SOA without it
  kNsParentOnly,      // an NS name the parent lists and a child server not
  kNsChildOnly,       // an NS name a child server lists and the parent not
  kGlueParentOnly,    // a glue address the child does not give its server
  kAddressChildOnly,  // a child's address of its server missing from glue
  kSerial,            // an SOA serial behind the highest
  kNsTtl,             // the NS TTLs of parent and child differ
  kTcp,               // an address answering over UDP or TCP, not both
};

// How much a finding weighs: a fault counts in the exit status; a note is
// information, such as a difference that is allowed.
enum class Severity { kFault, kNote };

struct KindRow {
  Kind kind;
  std::string_view name;  // stable, for the JSON output
  Severity severity;
};

// One row per kind, in the order of the enumeration.
std::span<const KindRow> KindTable();

// The row of `kind` in KindTable().
const KindRow& RowOf(Kind kind);

std::string_view KindName(Kind kind);
Severity SeverityOf(Kind kind);
// "fault" or "note".
std::string_view SeverityName(Severity severity);

// True for the kinds whose severity is kFault.
bool IsFault(Kind kind);

struct Finding {
  Kind kind = Kind::kDiffers;
  std::string zone;  // the zone whose servers were asked
  // The exchanges the finding is about: servers[i] answered from
  // addresses[i]. Empty when it is about no exchange in particular.
  std::vector<std::string> servers;
  std::vector<std::string> addresses;
  // What the majority, the parent or the highest serial says, and what
  // these exchanges say instead; empty where the kind has no such value.
  std::string expected;
  std::string found;
  // One line for people, without a line break.
  std::string text;

  friend bool operator==(const Finding&, const Finding&) = default;
};

struct StepFindings {
  std::vector<Finding> findings;
};

// The number of findings of `step` that are faults.
int CountFaults(const StepFindings& step);

// Adds the server and address of `response` to `finding`'s exchanges, which
// stay ordered by ExchangeLess.
void AddExchange(Finding& finding, const client::Response& response);
// The same for server `server` at address `address`.
void AddExchange(Finding& finding, const std::string& server,
                 const std::string& address);

// The order of exchanges in a finding: by server name (canonical form), then
// by address, IPv4 before IPv6, each family in numeric order. It does not
// depend on the order in which replies arrived.
bool ExchangeLess(const std::string& server_a, const std::string& address_a,
                  const std::string& server_b, const std::string& address_b);

// True when the first exchange of `a` comes before that of `b` (ExchangeLess);
// a finding without exchanges comes first. For ordering the findings of one
// kind.
bool FirstExchangeLess(const Finding& a, const Finding& b);

// The exchanges of `finding` as text, one entry per server in order with its
// addresses: "ns1.example.com.(192.0.2.1,2001:db8::1),
// ns2.example.com.(192.0.2.2)"; past three servers "and N more".
std::string ExchangesText(const Finding& finding);

// `items` joined by ", "; past `shown` items the rest as "and N more".
std::string ShortList(const std::vector<std::string>& items,
                      std::size_t shown = 3);

// The mnemonic of a 12-bit response code, or "RCODE<n>" without one.
std::string RcodeText(unsigned rcode);

}  // namespace zorvik::check
