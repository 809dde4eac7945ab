#include "client/delegation.h"

#include <optional>
#include <utility>

#include "client/addresses.h"
#include "dns/types.h"

namespace zorvik::client {

std::vector<std::string> Glue(const dns::Message& referral,
                              const std::string& host) {
  std::vector<std::string> addrs;
  for (const dns::Record& rr : referral.additional) {
    if (rr.type != dns::kTypeA && rr.type != dns::kTypeAAAA) continue;
    if (!domainEqual(rr.name, host)) continue;
    if (std::optional<std::string> text = dns::AddressText(rr)) {
      AddDistinct(&addrs, *std::move(text));
    }
  }
  return addrs;
}

void RecordDelegation(const dns::Message& referral, const std::string& zone,
                      const LearntBy& by, DelegationCache& dcache,
                      LookupCache& lcache) {
  for (const dns::Record& rr : referral.authority) {
    if (rr.type != dns::kTypeNS || !domainEqual(rr.name, zone)) continue;
    if (std::optional<std::string> host = dns::TargetName(rr)) {
      std::vector<std::string> glue = Glue(referral, *host);
      Server server{*host, !glue.empty(), rr.ttl, glue, Duration{0}, Error()};
      dcache.Add(zone, std::move(server));
      lcache.Set(*host, std::move(glue), Duration{0}, zone);
    }
  }
  dcache.Learnt(zone, by.parent, by.cost);
  if (by.top_level) dcache.MarkTopLevel(zone);
}

}  // namespace zorvik::client
