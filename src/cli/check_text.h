// The -check findings in the text report: one line per finding under its
// step, and the summary line at the end of the run.
#pragma once

#include <cstdio>
#include <string>

#include "check/findings.h"
#include "check/judge.h"
#include "cli/format.h"

namespace zorvik::cli {

// "  ! <text>\n" per finding that is a fault, in yellow; "  i <text>\n" per
// note, in blue.
std::string FindingsText(const check::StepFindings& findings,
                         const ColorWrap& colorWrap);

// ";; Check: 3 findings in 2 zones", ";; Check: 1 finding in 1 zone",
// ";; Check: no findings"; notes, when any, after a comma: ", 1 note".
std::string SummaryLine(const check::Totals& totals);

}  // namespace zorvik::cli
