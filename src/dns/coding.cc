#include "dns/coding.h"

#include "dns/errors.h"

namespace zorvik::dns {

uint64_t Reader::Uint(std::size_t octets) {
  if (!ok()) return 0;
  if (octets > left()) {
    Fail(OverflowUnpackingError(8 * octets));
    return 0;
  }
  uint64_t v = 0;
  for (std::size_t i = 0; i < octets; ++i) v = v << 8 | data_[offset_ + i];
  offset_ += octets;
  return v;
}

std::span<const uint8_t> Reader::Bytes(std::size_t n) {
  if (!ok()) return {};
  if (n > left()) {
    Fail(BufferTooSmallError());
    return {};
  }
  std::span<const uint8_t> out = data_.subspan(offset_, n);
  offset_ += n;
  return out;
}

void Reader::Fail(Error error) {
  if (!ok()) return;
  error_ = std::move(error);
  error_offset_ = offset_;
}

void PutUint(uint64_t v, std::size_t octets, std::vector<uint8_t>* out) {
  for (std::size_t i = octets; i > 0; --i)
    out->push_back(static_cast<uint8_t>(v >> (8 * (i - 1))));
}

void SetU16(uint16_t v, std::size_t at, std::vector<uint8_t>* out) {
  (*out)[at] = static_cast<uint8_t>(v >> 8);
  (*out)[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace zorvik::dns
