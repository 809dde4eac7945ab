// Placeholder until the per-type field table lands: every type is copied as
// it is and shown in the generic form.
#include "dns/rdata.h"

#include <cstdio>

#include "dns/types.h"

namespace zorvik::dns {

Error ReadRdata(uint16_t, std::span<const uint8_t> msg, std::size_t offset,
                std::size_t rdlength, std::vector<uint8_t>* out) {
  if (offset + rdlength > msg.size()) return Error("dns: overflowing header size");
  out->insert(out->end(), msg.begin() + offset, msg.begin() + offset + rdlength);
  return Error();
}

std::string RdataText(const Record& rr) {
  std::string s = "\\# " + std::to_string(rr.rdata.size());
  if (!rr.rdata.empty()) s += ' ';
  char b[3];
  for (uint8_t c : rr.rdata) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

std::string RecordText(const Record& rr) {
  return rr.name + "\t" + std::to_string(rr.ttl) + "\tCLASS" +
         std::to_string(rr.klass) + "\tTYPE" + std::to_string(rr.type) + "\t" +
         RdataText(rr);
}

}  // namespace zorvik::dns
