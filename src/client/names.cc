#include "client/names.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace zorvik::client {
namespace {

// The number of backslashes right before position `i`.
std::size_t BackslashesBefore(std::string_view name, std::size_t i) {
  std::size_t n = 0;
  while (n < i && name[i - 1 - n] == '\\') ++n;
  return n;
}

// A locale with Unicode case tables, made once and never freed, so that
// tasks still running while the process ends can use it. Null when the
// system has none; non-ASCII letters then stay as they are.
locale_t UnicodeLocale() {
  static const locale_t loc =
      newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// Decodes one UTF-8 sequence of two to four bytes at `*i`; on success
// advances `*i` past it. Rejects overlong forms, surrogates and values past
// U+10FFFF, so only valid text is mapped and re-encoded.
bool DecodeUtf8(std::string_view s, std::size_t* i, char32_t* cp) {
  const auto byte = [&](std::size_t k) {
    return static_cast<uint8_t>(s[*i + k]);
  };
  const uint8_t b0 = byte(0);
  std::size_t len;
  char32_t v;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, v = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, v = b0 & 0x07;
  } else {
    return false;
  }
  if (*i + len > s.size()) return false;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return false;
    v = v << 6 | (byte(k) & 0x3F);
  }
  if ((len == 3 && v < 0x800) || (len == 4 && v < 0x10000) || v > 0x10FFFF ||
      (v >= 0xD800 && v <= 0xDFFF))
    return false;
  *i += len;
  *cp = v;
  return true;
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | cp >> 6));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | cp >> 12));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | cp >> 18));
    out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string LowerName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    const char c = name[i];
    if (static_cast<uint8_t>(c) < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                         : c);
      ++i;
      continue;
    }
    char32_t cp;
    const locale_t loc = UnicodeLocale();
    if (loc == nullptr || !DecodeUtf8(name, &i, &cp)) {
      out.push_back(c);
      ++i;
      continue;
    }
    const wint_t lower = towlower_l(static_cast<wint_t>(cp), loc);
    // A mapping into ASCII (such as U+212A KELVIN SIGN to k) is kept, so that
    // it matches the same name typed in plain letters.
    AppendUtf8(static_cast<char32_t>(lower), &out);
  }
  return out;
}

bool IsSeparatingDot(std::string_view name, std::size_t i) {
  return i + 1 < name.size() && name[i] == '.' &&
         BackslashesBefore(name, i) % 2 == 0;
}

bool IsFullyQualified(std::string_view name) {
  return !name.empty() && name.back() == '.' &&
         BackslashesBefore(name, name.size() - 1) % 2 == 0;
}

}  // namespace zorvik::client
