/*
 * Builds a double-quoted literal by decoding the text one UTF-8 sequence at a time and picking an
 * escape from the code point. Quote drives the loop, ControlEscape supplies the short forms and
 * AppendHex the numeric ones.
 */
#include "cli/quote.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "cli/utf8.h"
#include "dns/base_encoding.h"

namespace zorvik::cli {
namespace {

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

// Writes `digits` hex digits, highest first: 0x1b with 2 digits uses shifts 4 and 0 and gives
// "1b". The shifted value goes in unmasked, so HexDigit must look at its low four bits alone.
void AppendHex(uint32_t v, int digits, std::string* out) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out->push_back(dns::HexDigit(v >> shift));
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const auto [r, width] = DecodeUtf8(s);
    const std::string_view seq = s.substr(0, width);
    s.remove_prefix(width);
    if (r < 0) {
      for (const char byte : seq) {
        out += "\\x";
        AppendHex(static_cast<uint8_t>(byte), 2, &out);
      }
      continue;
    }
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
      continue;
    }
    if (IsPrintable(r)) {
      out += seq;
      continue;
    }
    // The short forms come first because "\n" is also below 0x20 and would otherwise turn into
    // \x0a.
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
