#include "dns/base_encoding.h"

#include <algorithm>
#include <array>

#include "dns/coding.h"

namespace zorvik::dns {

char HexDigit(unsigned value, bool upper) {
  return (upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0xF];
}

void AppendHex(std::span<const uint8_t> data, bool upper, std::string* out) {
  for (uint8_t c : data) {
    out->push_back(HexDigit(c >> 4, upper));
    out->push_back(HexDigit(c, upper));
  }
}

std::string HexText(std::span<const uint8_t> data) {
  std::string out;
  AppendHex(data, false, &out);
  return out;
}

std::optional<std::vector<uint8_t>> ParseHex(std::string_view text) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\n') continue;
    int d = digit(c);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

void AppendBase64(std::span<const uint8_t> data, std::string* out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Each group of up to 3 octets, zero-padded, gives 4 digits; a short last
  // group has 1 + its octet count digits and "=" in place of the others.
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::size_t n = std::min<std::size_t>(3, data.size() - i);
    std::array<uint8_t, 3> group{};
    std::copy_n(data.begin() + i, n, group.begin());
    auto v = static_cast<uint32_t>(Reader(group).Uint(3));
    for (std::size_t k = 0; k < 4; ++k)
      out->push_back(k <= n ? kDigits[v >> (18 - 6 * k) & 63] : '=');
  }
}

namespace {

// The value of base64 digit `c`, or -1.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::vector<uint8_t>> ParseBase64(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != '\n') digits.push_back(c);
  }
  if (digits.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < digits.size(); i += 4) {
    bool last = i + 4 == digits.size();
    uint32_t v = 0;
    std::size_t pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      char c = digits[i + k];
      // "=" only as the last one or two digits of the last group.
      if (c == '=' && last && k >= 2 && (k == 3 || digits[i + 3] == '=')) {
        ++pad;
        v <<= 6;
        continue;
      }
      int d = Base64Digit(c);
      if (d < 0 || pad > 0) return std::nullopt;
      v = v << 6 | static_cast<uint32_t>(d);
    }
    // The bits below the last octet that padding keeps must be zero.
    if (pad > 0 && (v & ((1U << (8 * pad)) - 1)) != 0) return std::nullopt;
    for (std::size_t k = 0; k < 3 - pad; ++k)
      out.push_back(static_cast<uint8_t>(v >> (16 - 8 * k)));
  }
  return out;
}

void AppendBase32Hex(std::span<const uint8_t> data, std::string* out) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  uint32_t bits = 0;
  int count = 0;
  for (uint8_t c : data) {
    bits = (bits << 8 | c) & 0xFFF;  // at most 4 + 8 bits are pending
    count += 8;
    while (count >= 5) {
      count -= 5;
      out->push_back(kDigits[bits >> count & 31]);
    }
  }
  if (count > 0) out->push_back(kDigits[bits << (5 - count) & 31]);
}

void AppendEscaped(std::span<const uint8_t> data, std::string_view specials,
                   std::string* out) {
  auto as_is = [specials](uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        (c >= '0' && c <= '9'))
      return true;
    if (c < 32 || c > 126) return false;
    for (char s : specials) {
      if (static_cast<uint8_t>(s) == c) return false;
    }
    return true;
  };
  // Octets written as they are go out in runs.
  const char* text = reinterpret_cast<const char*>(data.data());
  std::size_t run = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    uint8_t c = data[i];
    if (as_is(c)) continue;
    out->append(text + run, i - run);
    run = i + 1;
    out->push_back('\\');
    if (c >= 32 && c <= 126) {
      out->push_back(static_cast<char>(c));
    } else {
      out->push_back(static_cast<char>('0' + c / 100));
      out->push_back(static_cast<char>('0' + c / 10 % 10));
      out->push_back(static_cast<char>('0' + c % 10));
    }
  }
  out->append(text + run, data.size() - run);
}

void AppendEscaped(std::span<const uint8_t> data, std::string* out) {
  AppendEscaped(data, "\"\\", out);
}

void AppendQuoted(std::span<const uint8_t> data, std::string* out) {
  out->push_back('"');
  AppendEscaped(data, out);
  out->push_back('"');
}

}  // namespace zorvik::dns
