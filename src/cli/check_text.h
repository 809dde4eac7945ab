// The -check findings in the text report: one line per finding under its
// step, and the summary line at the end of the run.
#pragma once

#include <cstdio>
#include <string>

#include "check/findings.h"
#include "check/judge.h"

namespace zorvik::cli {

// "  ! <text>\n" per finding, in yellow when `color`.
std::string FindingsText(const check::StepFindings& findings, bool color);

// Writes FindingsText to `out`.
void WriteFindings(FILE* out, const check::StepFindings& findings, bool color);

// "check: 3 findings in 2 zones", "check: 1 finding in 1 zone",
// "check: no findings"; notes, when any, after a comma: ", 1 note".
std::string SummaryLine(const check::CheckJudge& judge);

}  // namespace zorvik::cli
