#include "client/classify.h"

#include <utility>

#include "client/types.h"
#include "dns/name.h"
#include "dns/types.h"

namespace zorvik::client {
namespace {

// Why a referral to `owner` is not followed from `asked_zone` for `name`;
// empty when it is a delegation.
std::string RefusalReason(std::string_view owner, std::string_view name,
                          std::string_view asked_zone) {
  if (!dns::IsAtOrBelow(owner, asked_zone) || domainEqual(owner, asked_zone)) {
    return "it is not below " + std::string(asked_zone);
  }
  if (!dns::IsAtOrBelow(name, owner)) {
    return "it does not enclose " + std::string(name);
  }
  return "";
}

// Follows the answer section: true when it answers `*name`; CNAMEs move
// `*name` on and are noted in `*c`.
bool FollowAnswer(const dns::Message& reply, std::string* name, uint16_t qtype,
                  Classification* c) {
  for (const dns::Record& rr : reply.answer) {
    if (rr.type == qtype && domainEqual(rr.name, *name)) return true;
    if (rr.type != dns::kTypeCNAME) continue;
    std::optional<std::string> target = dns::TargetName(rr);
    if (!target) continue;
    c->type = ResponseTypeCNAME;
    c->alias = rr.name;
    c->target = *target;
    *name = *std::move(target);
  }
  return false;
}

}  // namespace

Classification Classify(const dns::Message& reply, std::string_view name,
                        uint16_t qtype, std::string_view asked_zone) {
  Classification c;
  std::string current(name);
  if (FollowAnswer(reply, &current, qtype, &c)) {
    return Classification{};
  }
  if (c.type == ResponseTypeCNAME) return c;
  for (const dns::Record& rr : reply.authority) {
    if (rr.type != dns::kTypeNS) continue;
    std::string reason = RefusalReason(rr.name, name, asked_zone);
    if (reason.empty()) {
      c.type = ResponseTypeDelegation;
      c.zone = rr.name;
      c.unfollowed.reset();
      return c;
    }
    if (!c.unfollowed) {
      c.unfollowed = UnfollowedReferral{rr.name, std::move(reason)};
    }
  }
  return c;
}

Standing ReplyStanding(const dns::Message& reply, std::string_view name,
                       uint16_t qtype, std::string_view asked_zone) {
  if (reply.header.aa) return Standing::kGoesOn;
  const Classification c = Classify(reply, name, qtype, asked_zone);
  if (c.type == ResponseTypeDelegation) return Standing::kGoesOn;
  return c.unfollowed ? Standing::kUnfollowed : Standing::kNotAuthoritative;
}

}  // namespace zorvik::client
