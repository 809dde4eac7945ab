#include "testing/steps.h"

#include <memory>
#include <utility>

#include "dns/coding.h"
#include "dns/name.h"
#include "dns/wire.h"

namespace zorvik::testing {

dns::Message AuthReply(const std::string& name, uint16_t type, uint8_t rcode) {
  dns::Message m;
  m.header.qr = true;
  m.header.aa = true;
  m.header.rcode = rcode;
  m.question.push_back({name, type, dns::kClassIN});
  return m;
}

dns::Record SoaRecord(const std::string& zone, uint32_t serial, uint32_t ttl) {
  dns::Record rr{zone, dns::kTypeSOA, dns::kClassIN, ttl, {}};
  (void)dns::AppendWireName("ns1." + zone, &rr.rdata);
  (void)dns::AppendWireName("hostmaster." + zone, &rr.rdata);
  for (const uint32_t v : {serial, 3600u, 900u, 604800u, 300u}) {
    dns::PutU32(v, &rr.rdata);
  }
  return rr;
}

client::Response ReplyFrom(const std::string& server, const std::string& addr,
                           dns::Message reply) {
  client::Response r;
  client::Server s;
  s.Name = server;
  s.Addrs = {addr};
  r.Server = std::make_shared<const client::Server>(std::move(s));
  r.Addr = addr;
  r.Size = dns::WireSize(reply);
  r.Msg = std::make_shared<const dns::Message>(std::move(reply));
  return r;
}

client::Server DelegatedServer(const std::string& name, uint32_t ttl,
                               std::vector<std::string> glue) {
  client::Server s;
  s.Name = name;
  s.TTL = ttl;
  s.HasGlue = !glue.empty();
  s.Addrs = std::move(glue);
  return s;
}

client::Step StepOf(int number, const std::string& zone,
                    const std::string& name, uint16_t type,
                    std::vector<client::Response> responses) {
  client::Step step;
  step.number = number;
  step.zone = zone;
  step.query.SetQuestion(name, type);
  step.responses = std::move(responses);
  step.best = client::Fastest(step.responses);
  return step;
}

}  // namespace zorvik::testing
