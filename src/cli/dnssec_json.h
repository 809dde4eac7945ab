// The JSON fields of DNSSEC verdicts (-dnssec).
#pragma once

#include "cli/json_writer.h"
#include "dnssec/step_verdict.h"

namespace zorvik::cli {

// {"security":..., "ede":<code>, "reason":...}; the last two only with a
// reason.
void ServerVerdictJson(JsonWriter& json, const dnssec::ServerVerdict& verdict);

// {"zone":..., "security":..., "link":..., "ede":..., "reason":...}: the
// verdict on the step's best reply and the link it checked.
void StepVerdictJson(JsonWriter& json, const dnssec::StepVerdict& verdict);

// {"security":..., "zone":..., "bogus_servers":..., "servers":..., "ede":...,
// "reason":...}: zone for insecure and bogus, the counts for bogus, ede and
// reason where known.
void RunVerdictJson(JsonWriter& json, const dnssec::RunVerdict& verdict);

}  // namespace zorvik::cli
