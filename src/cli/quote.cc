#include "cli/quote.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <string_view>
#include <utility>

namespace zorvik::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Decodes one UTF-8 sequence at the start of `s` (not empty). Returns the
// code point and its length, or -1 and 1 for a byte that does not start a
// valid sequence (overlong forms, surrogates and values above U+10FFFF are
// invalid).
std::pair<int32_t, std::size_t> DecodeRune(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = b(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t n;
  int32_t r;
  uint8_t lo = 0x80, hi = 0xbf;  // bounds of the second byte
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    n = 2;
    r = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    n = 3;
    r = b0 & 0x0f;
    if (b0 == 0xe0) lo = 0xa0;
    if (b0 == 0xed) hi = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    n = 4;
    r = b0 & 0x07;
    if (b0 == 0xf0) lo = 0x90;
    if (b0 == 0xf4) hi = 0x8f;
  } else {
    return {-1, 1};
  }
  if (s.size() < n || b(1) < lo || b(1) > hi) return {-1, 1};
  r = (r << 6) | (b(1) & 0x3f);
  for (std::size_t i = 2; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return {-1, 1};
    r = (r << 6) | (b(i) & 0x3f);
  }
  return {r, n};
}

// Code points that the C library counts as printable but that are spaces
// other than the blank, format characters or private use.
constexpr std::pair<int32_t, int32_t> kNotPrintable[] = {
    {0x00a0, 0x00a0},   {0x00ad, 0x00ad},    {0x0600, 0x0605},
    {0x061c, 0x061c},   {0x06dd, 0x06dd},    {0x070f, 0x070f},
    {0x0890, 0x0891},   {0x08e2, 0x08e2},    {0x1680, 0x1680},
    {0x180e, 0x180e},   {0x2000, 0x200f},    {0x2028, 0x202f},
    {0x205f, 0x2064},   {0x2066, 0x206f},    {0x3000, 0x3000},
    {0xe000, 0xf8ff},   {0xfeff, 0xfeff},    {0xfff9, 0xfffb},
    {0x110bd, 0x110bd}, {0x110cd, 0x110cd},  {0x13430, 0x1343f},
    {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},  {0xe0001, 0xe0001},
    {0xe0020, 0xe007f}, {0xf0000, 0x10ffff},
};

bool IsPrint(int32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7f;
  for (const auto& [first, last] : kNotPrintable) {
    if (r >= first && r <= last) return false;
  }
  // The character classes of the built-in UTF-8 locale; looked up without
  // touching the process's own locale.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return utf8 != nullptr && iswprint_l(static_cast<wint_t>(r), utf8);
}

// The short escape of a control character, or "" when it has none.
std::string_view ControlEscape(int32_t r) {
  constexpr std::pair<int32_t, std::string_view> kEscapes[] = {
      {'\a', "\\a"}, {'\b', "\\b"}, {'\f', "\\f"}, {'\n', "\\n"},
      {'\r', "\\r"}, {'\t', "\\t"}, {'\v', "\\v"}};
  for (const auto& [c, escape] : kEscapes) {
    if (r == c) return escape;
  }
  return "";
}

void AppendHex(uint32_t v, int digits, std::string* out) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out->push_back(kHex[(v >> shift) & 0xf]);
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const auto [r, width] = DecodeRune(s);
    const std::string_view seq = s.substr(0, width);
    s.remove_prefix(width);
    if (r < 0) {
      out += "\\x";
      AppendHex(static_cast<uint8_t>(seq[0]), 2, &out);
      continue;
    }
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
      continue;
    }
    if (IsPrint(r)) {
      out += seq;
      continue;
    }
    if (const std::string_view escape = ControlEscape(r); !escape.empty()) {
      out += escape;
    } else if (r < 0x20 || r == 0x7f) {
      out += "\\x";
      AppendHex(static_cast<uint32_t>(r), 2, &out);
    } else if (r < 0x10000) {
      out += "\\u";
      AppendHex(static_cast<uint32_t>(r), 4, &out);
    } else {
      out += "\\U";
      AppendHex(static_cast<uint32_t>(r), 8, &out);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace zorvik::cli
