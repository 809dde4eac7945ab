// Servers of a zone that do not serve it: a refusal or failure, an answer
// without authority, a referral up or sideways.
#pragma once

#include <vector>

#include "check/findings.h"
#include "client/step.h"

namespace zorvik::check {

// True for the statuses a server gives for a zone it does not serve:
// SERVFAIL, REFUSED, NOTAUTH.
bool IsLameStatus(unsigned rcode);

// One kLame finding per cause among the step's error-free responses, with
// every exchange of that cause, in the order of their first exchanges: "lame:
// REFUSED" (SERVFAIL, NOTAUTH), "answer without AA" (a NOERROR reply with
// records for the name asked in its answer, AA clear, not a delegation),
// "lame: referral to <zone> (<why not followed>)" (a reply without AA whose
// NS records Classify does not follow).
std::vector<Finding> FindLame(const client::Step& step);

}  // namespace zorvik::check
