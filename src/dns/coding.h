// Big-endian integers and runs of octets, the vocabulary of the wire form:
// a reader that consumes a span from the front, and writers that append.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace zorvik::dns {

// Reads `data` from an offset onwards. The first failure sticks: every later
// read does nothing and returns 0 or no octets, so a decoder reads a run of
// fields and checks ok() once. Offsets count from the start of `data`, so a
// reader over a whole message can also follow compression pointers.
class Reader {
 public:
  // Requires offset <= data.size().
  explicit Reader(std::span<const uint8_t> data, std::size_t offset = 0)
      : data_(data), offset_(offset) {}

  uint8_t U8() { return static_cast<uint8_t>(Uint(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Uint(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Uint(4)); }
  // An integer of `octets` octets (1 to 8). When fewer are left:
  // "dns: overflow unpacking uint<8 * octets>".
  uint64_t Uint(std::size_t octets) {
    if (!ok() || octets > left()) return Short(octets);
    uint64_t v = 0;
    for (std::size_t i = 0; i < octets; ++i) v = v << 8 | data_[offset_ + i];
    offset_ += octets;
    return v;
  }
  // The next `n` octets. When fewer are left: "dns: buffer size too small".
  std::span<const uint8_t> Bytes(std::size_t n) {
    if (!ok() || n > left()) {
      Short(0);
      return {};
    }
    std::span<const uint8_t> out = data_.subspan(offset_, n);
    offset_ += n;
    return out;
  }
  // The octets left; never fails.
  std::span<const uint8_t> Rest() { return Bytes(left()); }
  // Records `error` at the current offset unless a failure is recorded.
  void Fail(Error error);

  std::span<const uint8_t> data() const { return data_; }
  std::size_t offset() const { return offset_; }
  std::size_t left() const { return data_.size() - offset_; }
  bool ok() const { return error_.ok(); }
  // The first failure, or success.
  const Error& error() const { return error_; }
  // The offset of the read that failed first; meaningful when !ok().
  std::size_t error_offset() const { return error_offset_; }

 private:
  // Records the failure of a read of an integer of `octets` octets, or of a
  // run of octets when 0, unless one is recorded; returns 0.
  uint64_t Short(std::size_t octets);

  std::span<const uint8_t> data_;
  std::size_t offset_;
  Error error_;
  std::size_t error_offset_ = 0;
};

// Appends the low `octets` octets of `v` (1 to 8), most significant first.
void PutUint(uint64_t v, std::size_t octets, std::vector<uint8_t>* out);
inline void PutU16(uint16_t v, std::vector<uint8_t>* out) {
  PutUint(v, 2, out);
}
inline void PutU32(uint32_t v, std::vector<uint8_t>* out) {
  PutUint(v, 4, out);
}
// Overwrites the two octets at `at` (which must exist) with `v`.
void SetU16(uint16_t v, std::size_t at, std::vector<uint8_t>* out);

}  // namespace zorvik::dns
