// The -check findings in the JSON report.
#pragma once

#include "check/findings.h"
#include "check/judge.h"
#include "cli/json_writer.h"

namespace zorvik::cli {

// Writes the field "check": an array of one object per finding with kind
// (check::KindName), severity (check::SeverityName), zone, servers, addresses
// (servers[i] answered from addresses[i]), expected, found and text.
void FindingsJson(JsonWriter& json, const check::StepFindings& findings);

// Writes the field "check": an object with findings (the faults), notes
// (the findings for information) and zones (the zones with a fault).
void CheckSummaryJson(JsonWriter& json, const check::Totals& totals);

}  // namespace zorvik::cli
