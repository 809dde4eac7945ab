// Fuzz target for the message decoder: any input must decode or fail
// cleanly, print, and be measured; a message that decodes must survive a
// round trip through the encoder, with and without name compression.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "dns/message.h"
#include "dns/rdata.h"
#include "dns/wire.h"

namespace {

using zorvik::dns::Message;
using zorvik::dns::Record;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "decode_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::size_t TextSize(const Message& msg) {
  std::size_t n = 0;
  for (const auto* section : {&msg.answer, &msg.authority, &msg.additional}) {
    for (const Record& rr : *section) n += zorvik::dns::RecordText(rr).size();
  }
  return n;
}

void CheckRoundTrip(const Message& msg, bool compress) {
  std::vector<uint8_t> wire;
  if (zorvik::Error e = zorvik::dns::Encode(msg, &wire, compress)) {
    // Names decoded from a datagram always encode; only RDATA that grew
    // past 65535 octets when its names were written out cannot.
    if (e.message() != "dns: rdata longer than 65535 octets")
      Fail("encode", e.message());
    return;
  }
  Message back;
  if (zorvik::Error e = zorvik::dns::Decode(wire, &back))
    Fail(
        compress ? "decode of compressed re-encoding" : "decode of re-encoding",
        e.message());
  if (!(back == msg))
    Fail("round trip",
         compress ? "compressed message differs" : "message differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Message msg;
  zorvik::Error err = zorvik::dns::Decode(std::span(data, size), &msg);
  // Keep the results observable so that nothing is optimised away.
  volatile std::size_t sink = TextSize(msg) + zorvik::dns::WireSize(msg);
  (void)sink;
  if (!err.ok()) return 0;
  CheckRoundTrip(msg, false);
  CheckRoundTrip(msg, true);
  return 0;
}
