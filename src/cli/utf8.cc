/*
 * Decodes one UTF-8 character at a time, narrowing the second byte's range by the lead byte, and
 * tests printability by binary search in a table of ranges. The functions share no state; a
 * decoded -1 passed on to IsPrintable comes out as not printable.
 */
#include "cli/utf8.h"

#include <algorithm>
#include <iterator>

#include "cli/printable_table.h"

namespace zorvik::cli {

Utf8Char DecodeUtf8(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t n = 0;
  int32_t c = 0;
  uint8_t lo = 0x80;  // bounds of the second byte
  uint8_t hi = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2;
    c = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3;
    c = lead & 0x0f;
    if (lead == 0xe0) lo = 0xa0;  // no overlong forms
    if (lead == 0xed) hi = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4;
    c = lead & 0x07;
    if (lead == 0xf0) lo = 0x90;
    if (lead == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
  } else {
    return {-1, 1};
  }
  std::size_t i = 1;
  for (; i < n && i < s.size(); ++i) {
    if (byte(i) < lo || byte(i) > hi) break;
    c = (c << 6) | (byte(i) & 0x3f);
    lo = 0x80;
    hi = 0xbf;
  }
  // Here i counts the bytes accepted: e2 82 78 stops at i = 2 and gives {-1, 2}, leaving the 78 to
  // be read as the next character.
  if (i < n) return {-1, i};
  return {c, n};
}

bool IsPrintable(int32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7f;
  // The first range that ends at or after `c`.
  const auto* range = std::lower_bound(
      std::begin(kPrintableRanges), std::end(kPrintableRanges), c,
      [](const auto& r, int32_t v) { return r.second < v; });
  return range != std::end(kPrintableRanges) && range->first <= c;
}

}  // namespace zorvik::cli
