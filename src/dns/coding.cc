#include "dns/coding.h"

#include "dns/errors.h"

namespace zorvik::dns {

uint64_t Reader::Short(std::size_t octets) {
  Fail(octets == 0 ? BufferTooSmallError()
                   : OverflowUnpackingError(8 * octets));
  return 0;
}

void Reader::Fail(Error error) {
  if (!ok()) return;
  error_ = std::move(error);
  error_offset_ = offset_;
}

void PutUint(uint64_t v, std::size_t octets, std::vector<uint8_t>* out) {
  uint8_t octet[8];
  for (std::size_t i = octets; i > 0; --i, v >>= 8)
    octet[i - 1] = static_cast<uint8_t>(v);
  out->insert(out->end(), octet, octet + octets);
}

void SetU16(uint16_t v, std::size_t at, std::vector<uint8_t>* out) {
  (*out)[at] = static_cast<uint8_t>(v >> 8);
  (*out)[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace zorvik::dns
