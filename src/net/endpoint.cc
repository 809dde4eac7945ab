/*
 * Writes an address as a port 53 endpoint, bracketing text with a colon, and names protocols.
 */
#include "net/transport.h"

namespace zorvik::net {

std::string Endpoint(const std::string& addr) {
  if (addr.find(':') != std::string::npos) return "[" + addr + "]:53";
  return addr + ":53";
}

std::string_view ProtocolName(Protocol protocol) {
  return protocol == Protocol::kTcp ? "tcp" : "udp";
}

}  // namespace zorvik::net
