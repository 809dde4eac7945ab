// What -check finds wrong at a step: where the servers of a zone disagree
// with each other or with their parent. Findings are plain values; the
// reports only format them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client/types.h"

namespace zorvik::check {

enum class Kind {
  kDiffers,           // a reply's content differs from the most common one
  kLame,              // a server that does not serve the zone as it should
  kNsParentOnly,      // an NS name the parent lists and a child server not
  kNsChildOnly,       // an NS name a child server lists and the parent not
  kGlueParentOnly,    // a glue address the child does not give its server
  kAddressChildOnly,  // a child's address of its server missing from glue
  kSerial,            // an SOA serial behind the highest
  kNsTtl,             // the NS TTLs of parent and child differ (information)
};

// The stable name of `kind` in the JSON output: "differs", "lame",
// "ns_parent_only", "ns_child_only", "glue_parent_only",
// "address_child_only", "serial", "ns_ttl".
std::string_view KindName(Kind kind);

// True for the kinds that count as faults; kNsTtl is information only.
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

// Adds the server and address of `response` to `finding`'s exchanges.
void AddExchange(Finding& finding, const client::Response& response);

// The exchanges of `finding` as text, one entry per server in order of first
// mention with its addresses: "ns1.example.com.(192.0.2.1,2001:db8::1),
// ns2.example.com.(192.0.2.2)"; past three servers "and N more".
std::string ExchangesText(const Finding& finding);

// `items` joined by ", "; past `shown` items the rest as "and N more".
std::string ShortList(const std::vector<std::string>& items,
                      std::size_t shown = 3);

// The mnemonic of a 12-bit response code, or "RCODE<n>" without one.
std::string RcodeText(unsigned rcode);

}  // namespace zorvik::check
