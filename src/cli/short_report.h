// The short report (-short): one line per step of the top-level trace, an
// indented line per address lookup the step waited for, then the result
// lines of the text report.
#pragma once

#include <cstdio>
#include <string>

#include "cli/format.h"
#include "cli/report.h"
#include "client/step.h"

namespace zorvik::cli {

// The line of one step, "\n" included:
//   "<n> <zone> <outcome>: <a> answered[, <f> failed (<count> <cause>, ...)]
//   [, <u> not sent]; best <server>(<address>) <cost>; slowest
//   <server>(<address>) <rtt>[: <cause>][; dnssec <state>][; <k> findings]"
// The outcome is "referral to <zone> (<k> servers)", "CNAME <alias> ->
// <target>", "answer <STATUS>, <k> records" or "no reply"; the failures are
// grouped by cause, the most frequent first, then in the order met. The best
// cost is "<rtt>ms", or "<rtt>ms + <lookup>ms lookup" when the server's
// address was looked up; the slowest is the exchange with the longest
// round-trip time. The DNSSEC part is there with a DNSSEC verdict, the
// findings part with -check ("no findings", "<k> finding(s)", then ", <m>
// note(s)" when there are notes, as the check summary counts them). Errors are
// red, the rest plain; `colorWrap` does the colouring.
std::string ShortStepLine(const client::Step& step, const ColorWrap& colorWrap,
                          const StepVerdicts& verdicts = {});

// The lines of the address lookups of a step's servers, one per server
// whose addresses the step looked up and queried: "    lookup <server>
// <time>: <k> addresses".
std::string ShortLookupLines(const client::Step& step);

// -short: ShortStepLine and ShortLookupLines for each step, then the text
// report's result or error lines after an empty line.
class ShortReport : public TextReport {
 public:
  ShortReport(FILE* out, ColorWrap colorWrap);

  void Step(const JudgedStep& judged) override;

 private:
  FILE* out_;
  ColorWrap colorWrap_;
};

}  // namespace zorvik::cli
