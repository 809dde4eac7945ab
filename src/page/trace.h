// A run as its JSON Lines tell it (zorvik -json): the values the waterfall
// page is drawn from. Reading them back from a saved stream gives the same
// values as the run that wrote it, so a page can be drawn on another
// machine, later.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorvik::page {

// One exchange with one address of one server.
struct Exchange {
  std::string server;
  std::string address;
  int64_t size = 0;
  int64_t sent_ns = 0;  // since the start of the run
  int64_t rtt_ns = 0;
  int64_t lookup_ns = 0;
  std::string source;     // "glue", "cache" or "lookup"; empty when not said
  std::string error;      // empty for none
  std::string status;     // the reply's status, where the stream says it
  std::string transport;  // "udp", "tcp"; empty when not said
  std::string dnssec;     // the server's DNSSEC verdict; empty for none
  std::string dnssec_reason;
  int64_t connect_ns = 0;  // over TCP, the connection's part of rtt_ns
  // The truncated UDP exchange that led to this one over TCP.
  struct Leg {
    int64_t sent_ns = 0;
    int64_t rtt_ns = 0;
    int64_t size = 0;
  };
  std::optional<Leg> truncated;

  int64_t End() const { return sent_ns + rtt_ns; }
  // What a resolver spent for this reply: the lookup, the exchange and the
  // truncated exchange before it.
  int64_t Cost() const {
    return lookup_ns + rtt_ns + (truncated ? truncated->rtt_ns : 0);
  }
};

// Exchanges not sent, and why.
struct NotSent {
  int64_t count = 0;
  std::string reason;
};

// The exchanges of one question asked of one zone's servers.
struct Fanout {
  std::string label;  // a side query's "<TYPE> <name>"; empty for the step's
  std::vector<Exchange> exchanges;
  std::vector<NotSent> not_sent;
};

struct Finding {
  std::string kind;
  std::string text;
  bool note = false;  // of severity "note": worth knowing, not a fault
  std::vector<std::string> servers;  // servers[i] answered from addresses[i]
  std::vector<std::string> addresses;
};

// One step of a trace, or of an address lookup's sub-trace.
struct Step {
  int number = 0;
  std::string name;
  std::string qtype;
  std::string zone;
  std::string kind;    // "delegation", "cname", "final"
  std::string status;  // the best reply's; empty without one
  Fanout asked;
  std::optional<std::size_t> best;  // index into asked.exchanges
  std::optional<int64_t> decided_ns;
  std::vector<Fanout> side;
  std::vector<NotSent> not_queried;
  std::string referral;  // the zone a delegation leads to
  std::string cname;     // "<alias> -> <target>"
  std::string dnssec;    // the step's verdict and link, with -dnssec
  std::string dnssec_link;
  std::vector<Finding> findings;
};

// One A or AAAA trace of a glueless server's name: an address lookup
// traces both side by side.
struct SubTrace {
  int id = 0;  // from 1, in the order the traces started
  std::string name;
  std::string qtype;
  int parent = 0;       // the sub-trace whose step needed it; 0: the trace
  int parent_step = 0;  // that step's number
  int64_t start_ns = 0;
  std::optional<int64_t> total_ns;  // its cold best path, once it ended
  std::string error;
  std::vector<Step> steps;  // numbered from 1
};

struct Trace {
  std::string name;
  std::string qtype;
  int64_t timeout_ns = 0;
  std::vector<Step> steps;
  std::vector<SubTrace> lookups;             // in the order they started
  std::optional<int64_t> cold_best_path_ns;  // with a result
  std::string error;                         // of a failed trace
  std::string dnssec;                        // the run's verdict
  std::string check;                         // the check summary
  std::vector<std::string> answer;           // record texts
};

// Reads the JSON Lines of a run. Lines of types it does not know are
// skipped, so does a member it does not know; an error names the line
// (from 1) that is not JSON or lacks what its type needs.
Error ReadTrace(std::string_view lines, Trace* trace);

}  // namespace zorvik::page
