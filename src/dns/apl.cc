#include <array>

#include "dns/address.h"
#include "dns/rdata_kinds.h"

namespace zorvik::dns {

bool AplText(std::span<const uint8_t> data, std::string* out) {
  std::size_t start = out->size();
  std::size_t i = 0;
  while (i < data.size()) {
    if (i + 4 > data.size()) return false;
    uint16_t family = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
    unsigned prefix = data[i + 2];
    bool negated = data[i + 3] & 0x80;
    std::size_t length = data[i + 3] & 0x7F;
    if (i + 4 + length > data.size()) return false;
    auto part = data.subspan(i + 4, length);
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
    i += 4 + length;
  }
  return true;
}

}  // namespace zorvik::dns
