#include "dns/bitmap.h"

#include "dns/coding.h"
#include "dns/rdata_fields.h"
#include "dns/types.h"

namespace zorvik::dns {
namespace {

// Appends the text of `type`, after a blank unless it is the first one
// written since `start`.
void AppendType(uint32_t type, std::size_t start, std::string* out) {
  if (out->size() > start) out->push_back(' ');
  out->append(TypeText(static_cast<uint16_t>(type)));
}

}  // namespace

bool WalkTypeBitmap(
    std::span<const uint8_t> bitmap,
    const std::function<void(int window, std::span<const uint8_t> octets)>&
        visit) {
  int last_window = -1;
  Reader in(bitmap);
  while (in.left() > 0) {
    const int window = in.U8();
    const std::size_t length = in.U8();
    const std::span<const uint8_t> octets = in.Bytes(length);
    if (!in.ok() || window <= last_window || length == 0 || length > 32)
      return false;
    visit(window, octets);
    last_window = window;
  }
  return true;
}

bool ValidTypeBitmap(std::span<const uint8_t> bitmap) {
  return WalkTypeBitmap(bitmap, [](int, std::span<const uint8_t>) {});
}

bool HasType(std::span<const uint8_t> bitmap, uint16_t type) {
  const int want_window = type >> 8;
  const std::size_t octet = (type & 0xff) / 8;
  bool set = false;
  WalkTypeBitmap(bitmap, [&](int window, std::span<const uint8_t> octets) {
    if (window == want_window && octet < octets.size()) {
      set = (octets[octet] & (0x80 >> (type % 8))) != 0;
    }
  });
  return set;
}

bool TypeBitmapText(std::span<const uint8_t> data, std::string* out) {
  const std::size_t start = out->size();
  return WalkTypeBitmap(data, [&](int window, std::span<const uint8_t> octets) {
    const std::size_t first = static_cast<std::size_t>(window) * 256;
    for (std::size_t k = 0; k < octets.size(); ++k) {
      for (int b = 0; b < 8; ++b) {
        if (octets[k] & (0x80 >> b)) {
          AppendType(static_cast<uint32_t>(first + k * 8 + b), start, out);
        }
      }
    }
  });
}

bool NxtBitmapText(std::span<const uint8_t> data, std::string* out) {
  // RFC 2535: at most 16 octets, covering types 0 to 127.
  if (data.size() > 16) return false;
  std::size_t start = out->size();
  for (std::size_t k = 0; k < data.size(); ++k) {
    for (int b = 0; b < 8; ++b) {
      if (data[k] & (0x80 >> b)) AppendType(k * 8 + b, start, out);
    }
  }
  return true;
}

}  // namespace zorvik::dns
