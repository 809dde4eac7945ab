#include <cstdio>
#include <cstdlib>

#include "dns/coding.h"
#include "dns/rdata_fields.h"

namespace zorvik::dns {
namespace {

constexpr uint32_t kEquator = 0x80000000u;  // latitude and longitude origin
constexpr int64_t kMsPerDegree = 3600000;
constexpr int64_t kAltitudeOrigin = 10000000;     // cm below the reference
constexpr uint64_t kDefaultSize = 100;            // cm
constexpr uint64_t kDefaultHorizontal = 1000000;  // cm
constexpr uint64_t kDefaultVertical = 1000;       // cm

// A size or precision octet: mantissa in the high and power of ten in the
// low nibble, in centimetres; false for digits above 9.
bool Centimetres(uint8_t octet, uint64_t* cm) {
  int base = octet >> 4, exponent = octet & 0xF;
  if (base > 9 || exponent > 9) return false;
  *cm = base;
  for (int i = 0; i < exponent; ++i) *cm *= 10;
  return true;
}

// "d m s.mmm H" for a coordinate `raw` no further than `max_degrees` from
// the origin.
bool AppendCoordinate(uint32_t raw, int64_t max_degrees, char positive,
                      char negative, std::string* out) {
  int64_t ms = int64_t{raw} - kEquator;
  if (std::llabs(ms) > max_degrees * kMsPerDegree) return false;
  char hemisphere = ms >= 0 ? positive : negative;
  ms = std::llabs(ms);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld %lld %lld.%03lld %c",
                static_cast<long long>(ms / kMsPerDegree),
                static_cast<long long>(ms % kMsPerDegree / 60000),
                static_cast<long long>(ms % 60000 / 1000),
                static_cast<long long>(ms % 1000), hemisphere);
  out->append(buf);
  return true;
}

// Centimetres as metres with two decimals and an "m".
void AppendMetres(int64_t cm, std::string* out) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lldm", cm < 0 ? "-" : "",
                static_cast<long long>(std::llabs(cm) / 100),
                static_cast<long long>(std::llabs(cm) % 100));
  out->append(buf);
}

}  // namespace

bool LocText(std::span<const uint8_t> data, std::string* out) {
  if (data.size() != 16) return false;
  Reader in(data);
  uint8_t version = in.U8();
  uint64_t size, horizontal, vertical;
  if (version != 0 || !Centimetres(in.U8(), &size) ||
      !Centimetres(in.U8(), &horizontal) || !Centimetres(in.U8(), &vertical)) {
    return false;
  }
  if (!AppendCoordinate(in.U32(), 90, 'N', 'S', out)) return false;
  out->push_back(' ');
  if (!AppendCoordinate(in.U32(), 180, 'E', 'W', out)) return false;
  out->push_back(' ');
  AppendMetres(int64_t{in.U32()} - kAltitudeOrigin, out);
  if (size != kDefaultSize || horizontal != kDefaultHorizontal ||
      vertical != kDefaultVertical) {
    for (uint64_t cm : {size, horizontal, vertical}) {
      out->push_back(' ');
      AppendMetres(static_cast<int64_t>(cm), out);
    }
  }
  return true;
}

}  // namespace zorvik::dns
