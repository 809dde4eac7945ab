// Trace steps built by hand for the tests of what judges and reports make
// of them: servers, replies and responses as the engine records them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/step.h"
#include "dns/message.h"

namespace zorvik::testing {

// An authoritative reply (QR and AA set) to `name`/`type` with status
// `rcode` and no records.
dns::Message AuthReply(const std::string& name, uint16_t type,
                       uint8_t rcode = 0);

// An SOA record of `zone` with serial `serial` (ns1.<zone>, hostmaster.<zone>,
// timers 3600 900 604800 300).
dns::Record SoaRecord(const std::string& zone, uint32_t serial,
                      uint32_t ttl = 3600);

// A response of server `server` from `addr` carrying `reply`.
client::Response ReplyFrom(const std::string& server, const std::string& addr,
                           dns::Message reply);

// A delegated server as a referral records it: with glue when `glue` is not
// empty.
client::Server DelegatedServer(const std::string& name, uint32_t ttl,
                               std::vector<std::string> glue);

// Step `number` of `zone` asking `name`/`type`, with `responses`.
client::Step StepOf(int number, const std::string& zone,
                    const std::string& name, uint16_t type,
                    std::vector<client::Response> responses);

}  // namespace zorvik::testing
