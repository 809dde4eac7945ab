#include "testing/reply.h"

#include "dns/name.h"

namespace zorvik::testing {

bool AtOrBelow(std::string_view name, std::string_view zone) {
  const std::string n = dns::CanonicalName(name);
  const std::string z = dns::CanonicalName(zone);
  if (z == "." || n == z) return true;
  return n.size() > z.size() && n.ends_with(z) &&
         n[n.size() - z.size() - 1] == '.';
}

dns::Message ReplyTo(const dns::Message& query, uint8_t rcode) {
  dns::Message reply;
  reply.header = query.header;
  reply.header.qr = true;
  reply.header.aa = true;
  reply.header.tc = false;
  reply.header.ra = false;
  reply.header.rcode = rcode;
  reply.question = query.question;
  return reply;
}

}  // namespace zorvik::testing
