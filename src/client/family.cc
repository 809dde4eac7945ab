#include "client/family.h"

namespace zorvik::client {

bool FamilyWanted(AddressFamily family, std::string_view addr) {
  const bool ipv6 = addr.find(':') != std::string_view::npos;
  switch (family) {
    case AddressFamily::kIPv4:
      return !ipv6;
    case AddressFamily::kIPv6:
      return ipv6;
    case AddressFamily::kAny:
      break;
  }
  return true;
}

}  // namespace zorvik::client
