#include "dnssec/type_checks.h"

#include "dns/bitmap.h"
#include "dns/types.h"
#include "dnssec/nsec3_hash.h"

namespace zorvik::dnssec {

bool IsDelegation(std::span<const uint8_t> types) {
  return dns::HasType(types, dns::kTypeNS) &&
         !dns::HasType(types, dns::kTypeSOA);
}

bool CutsBelow(std::span<const uint8_t> types) {
  return IsDelegation(types) || dns::HasType(types, dns::kTypeDNAME);
}

Denial LacksTypes(std::span<const uint8_t> types, uint16_t qtype,
                  const std::string& at, const std::string& before) {
  for (uint16_t type : {qtype, dns::kTypeCNAME}) {
    if (dns::HasType(types, type)) {
      return Missing(at + " has " + dns::TypeText(type));
    }
  }
  if (qtype != dns::kTypeDS && IsDelegation(types)) {
    return Missing(at + " is a delegation");
  }
  std::string lacks = qtype == dns::kTypeCNAME
                          ? " lacks CNAME"
                          : " lacks " + dns::TypeText(qtype) + " and CNAME";
  return Proven(before + at + lacks);
}

}  // namespace zorvik::dnssec
