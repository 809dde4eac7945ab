// The text forms of DNSSEC verdicts (-dnssec): a server line's verdict, a
// step's link line and the run's verdict line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/format.h"
#include "dnssec/step_verdict.h"

namespace zorvik::cli {

// "secure", "insecure", "bogus" or "indeterminate".
std::string_view SecurityText(dnssec::Security security);

// The end of a server line: " [secure]", or with a reason
// " [bogus: <text> (EDE <code>)]", coloured by state (secure green,
// insecure yellow, bogus red, indeterminate grey); empty for none.
std::string VerdictSuffix(const std::optional<dnssec::ServerVerdict>& verdict,
                          const ColorWrap& colorWrap);

// "  + dnssec <state>: <link>\n", with ": <reason> (EDE <code>)" after the
// link when the step's verdict has a reason, coloured by the step's state.
std::string LinkLine(const dnssec::StepVerdict& verdict,
                     const ColorWrap& colorWrap);

// ";; DNSSEC: secure", ";; DNSSEC: insecure from <zone> down", ";; DNSSEC:
// bogus at <zone>: <n> of <m> servers (<reason> (EDE <code>))", for each
// bogus zone (", at <zone>: ..." for the next), then "; fastest: " and the
// best replies' verdict ("secure", "bogus at <zone>", "insecure from
// <zone> down", "indeterminate [at <zone>]"), or ";; DNSSEC:
// indeterminate", and "\n", coloured by state.
std::string RunVerdictLine(const dnssec::RunVerdict& verdict,
                           const ColorWrap& colorWrap);

}  // namespace zorvik::cli
