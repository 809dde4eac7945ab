// UTF-8 as the front end reads the text it echoes: one scanner for the
// JSON writer and for quoted messages, and what counts as printable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvik::cli {

// The character at the start of `s` (not empty).
struct Utf8Char {
  // Its code point, or -1 when the bytes are not valid UTF-8.
  int32_t code_point;
  // Its length in bytes; for invalid bytes, the longest prefix that could
  // begin a valid sequence (at least 1), so that a caller replacing each
  // invalid run as one character replaces the "maximal subparts" of
  // Unicode's chapter 3. Overlong forms, surrogates and values above
  // U+10FFFF are invalid.
  std::size_t length;
};
Utf8Char DecodeUtf8(std::string_view s);

// True when code point `c` is printable: not a control, format character,
// surrogate, private use, unassigned, or a separator other than the blank
// (Unicode 14.0, from a table of our own: no locale is consulted).
bool IsPrintable(int32_t c);

}  // namespace zorvik::cli
