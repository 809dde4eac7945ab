// The short report (-short): one line per step of the top-level trace, an
// indented line per address lookup the step waited for, then the result
// lines of the text report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/format.h"
#include "cli/report.h"
#include "client/observer.h"
#include "client/step.h"

namespace zorvik::cli {

// The line of one step, "\n" included, at most kLineColumns wide as
// FitLine makes it:
//   "<n> <zone> <outcome>: <a> ok[, <k> <cause>, ...][, <u> not sent]
//   [; best <server> <cost>[ (<lookup> lookup)]][, slowest <server> <rtt>
//   [ (<cause>)]][; <state>][; <findings>]"
// The outcome is "> <zone> <k> NS" for a referral, "CNAME <target>",
// "<STATUS> <k> RR" for an answer (the count left out for an empty one of
// another status than NOERROR) or "no reply". The failures are counted by
// their short cause ("timeout", "no route", ...), the most frequent first,
// then in the order met. Times are in milliseconds with one decimal (under
// a millisecond, in whole microseconds: "41µs"); the
// best cost is the reply's cost, its lookup time shown when the server's
// address was looked up; the slowest is the exchange with the longest
// round-trip time, left out when it is the best one. The state is the
// DNSSEC verdict's, the findings part the check's ("no findings", "<k>
// finding(s)", then ", <m> note(s)" when there are notes, as the check
// summary counts them). A line too wide has its two server names shortened
// alike (NameForms), then is cut in this order: the lookup time, the
// answer's record count, the notes, the failures as "<a>/<n> ok", the
// slowest's cause, its time, the slowest itself, then the referral's zone
// or the CNAME target written relative to the zone asked, and last that
// name cut to its first label ("example-com…"). Errors are
// red, findings yellow, the rest plain; `colorWrap` does the colouring.
std::string ShortStepLine(const client::Step& step, const ColorWrap& colorWrap,
                          const StepVerdicts& verdicts = {});

// An A or AAAA sub-trace of an address lookup, as far as it has been told:
// the zones its steps asked, in order, and its cold best path once it ended.
struct SubTracePath {
  int parent = 0;  // 0: started by a step of the top-level trace
  int parent_step = 0;
  std::string host;
  uint16_t qtype = 0;
  std::map<int, std::string> zones;  // asked, by step number
  std::optional<client::Duration> total;
};

// The lines of the address lookups of a step's servers, one per server
// whose addresses the step looked up and queried, "  lookup <server>
// <time>", then for each of its sub-traces in `subs` (those the step
// started for that server) ": <TYPE> <time> via <zone> > <zone> ...", the
// next after ", ": its cold best path time ("unfinished" while it runs) and
// its fastest path, the zones its steps asked, each step going on from its
// best reply. A path shared by consecutive sub-traces is written once,
// after the last of them. A line too wide has its server name shortened
// (NameForms), then loses the paths.
std::string ShortLookupLines(const client::Step& step,
                             const std::vector<SubTracePath>& subs = {});

// -short: ShortStepLine and ShortLookupLines for each step, then the text
// report's result or error lines after an empty line. It hears of the
// lookups' sub-traces as the engine runs them.
class ShortReport : public TextReport, public client::TraceObserver {
 public:
  ShortReport(FILE* out, ColorWrap colorWrap);

  void Step(const JudgedStep& judged) override;
  client::TraceObserver* Observer() override { return this; }

  void SubTraceStarted(const client::SubTraceStart& start) override;
  void SubTraceStep(int id, const client::Step& step) override;
  void SubTraceEnded(int id, const client::TraceResult& result) override;

 private:
  FILE* out_;
  ColorWrap colorWrap_;
  std::map<int, SubTracePath> subs_;  // by sub-trace id
};

}  // namespace zorvik::cli
