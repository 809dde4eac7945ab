#include "testing/reply.h"

namespace zorvik::testing {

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
