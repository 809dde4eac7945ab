// What a trace makes of a step's best reply: an answer, a CNAME to follow,
// or a delegation to a deeper zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/step.h"
#include "client/types.h"
#include "dns/message.h"

namespace zorvik::client {

struct Classification {
  ResponseType type = ResponseTypeFinal;
  std::string alias;   // CNAME: the last alias followed
  std::string target;  // CNAME: the name to ask next
  std::string zone;    // delegation: the zone entered, as the reply spells it
  // Final: the referral that was not followed, if the reply was one.
  std::optional<UnfollowedReferral> unfollowed;
};

// Classifies `reply` to a question for `name` of type `qtype` put to the
// servers of `asked_zone`. The answer section is read in order: a record of
// `qtype` for the current name makes the reply final; each CNAME moves the
// current name to its target, and a reply that ends on a moved name is a
// CNAME step. Otherwise the first NS record of the authority section whose
// owner encloses `name` and lies below `asked_zone` makes it a delegation to
// that owner. A reply with NS records but none of them such is final, and
// names the first of them as a referral not followed. Anything else is
// final.
Classification Classify(const dns::Message& reply, std::string_view name,
                        uint16_t qtype, std::string_view asked_zone);

// The standing (see Standing) of the error-free `reply` to a question for
// `name` of type `qtype` put to the servers of `asked_zone`: kGoesOn with
// AA set or for a delegation as Classify finds it; otherwise kUnfollowed for
// a referral Classify does not follow, and kNotAuthoritative for anything
// else.
Standing ReplyStanding(const dns::Message& reply, std::string_view name,
                       uint16_t qtype, std::string_view asked_zone);

}  // namespace zorvik::client
