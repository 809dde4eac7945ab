#include <array>

#include "dns/address.h"
#include "dns/coding.h"
#include "dns/rdata_fields.h"

namespace zorvik::dns {

bool AplText(std::span<const uint8_t> data, std::string* out) {
  std::size_t start = out->size();
  Reader in(data);
  while (in.left() > 0) {
    uint16_t family = in.U16();
    unsigned prefix = in.U8();
    uint8_t negation_and_length = in.U8();
    bool negated = negation_and_length & 0x80;
    std::size_t length = negation_and_length & 0x7F;
    auto part = in.Bytes(length);
    if (!in.ok()) return false;
    if (out->size() > start) out->push_back(' ');
    if (negated) out->push_back('!');
    // Trailing zero octets of the address are left out on the wire.
    if (family == 1) {
      if (length > 4 || prefix > 32) return false;
      std::array<uint8_t, 4> a{};
      std::copy(part.begin(), part.end(), a.begin());
      out->append("1:" + IPv4Text(a));
    } else if (family == 2) {
      if (length > 16 || prefix > 128) return false;
      std::array<uint8_t, 16> a{};
      std::copy(part.begin(), part.end(), a.begin());
      out->append("2:" + IPv6Text(a));
    } else {
      return false;
    }
    out->append("/" + std::to_string(prefix));
  }
  return true;
}

}  // namespace zorvik::dns
