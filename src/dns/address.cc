#include "dns/address.h"

#include <cstdio>

#include "dns/coding.h"

namespace zorvik::dns {

std::string IPv4Text(std::span<const uint8_t, 4> a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  return buf;
}

bool IsV4Mapped(std::span<const uint8_t, 16> a) {
  for (int i = 0; i < 10; ++i)
    if (a[i] != 0) return false;
  return a[10] == 0xff && a[11] == 0xff;
}

std::string IPv6Text(std::span<const uint8_t, 16> a) {
  if (IsV4Mapped(a)) return "::ffff:" + IPv4Text(a.subspan<12, 4>());
  uint16_t g[8];
  Reader groups(a);
  for (uint16_t& group : g) group = groups.U16();
  int best = -1, best_len = 1;  // only runs of two or more are compressed
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", g[i]);
    out += buf;
  }
  return out;
}

std::string AddressText16(std::span<const uint8_t, 16> a) {
  if (IsV4Mapped(a)) return IPv4Text(a.subspan<12, 4>());
  return IPv6Text(a);
}

}  // namespace zorvik::dns
