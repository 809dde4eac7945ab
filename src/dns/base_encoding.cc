#include "dns/base_encoding.h"

namespace zorvik::dns {

void AppendHex(std::span<const uint8_t> data, bool upper, std::string* out) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (uint8_t c : data) {
    out->push_back(digits[c >> 4]);
    out->push_back(digits[c & 0xF]);
  }
}

void AppendBase64(std::span<const uint8_t> data, std::string* out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    out->push_back(kDigits[v >> 18]);
    out->push_back(kDigits[v >> 12 & 63]);
    out->push_back(kDigits[v >> 6 & 63]);
    out->push_back(kDigits[v & 63]);
  }
  std::size_t rest = data.size() - i;
  if (rest == 0) return;
  uint32_t v = data[i] << 16;
  if (rest == 2) v |= data[i + 1] << 8;
  out->push_back(kDigits[v >> 18]);
  out->push_back(kDigits[v >> 12 & 63]);
  out->push_back(rest == 2 ? kDigits[v >> 6 & 63] : '=');
  out->push_back('=');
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

void AppendEscaped(std::span<const uint8_t> data, std::string* out) {
  for (uint8_t c : data) {
    if (c < 32 || c > 126) {
      out->push_back('\\');
      out->push_back(static_cast<char>('0' + c / 100));
      out->push_back(static_cast<char>('0' + c / 10 % 10));
      out->push_back(static_cast<char>('0' + c % 10));
      continue;
    }
    if (c == '"' || c == '\\') out->push_back('\\');
    out->push_back(static_cast<char>(c));
  }
}

void AppendQuoted(std::span<const uint8_t> data, std::string* out) {
  out->push_back('"');
  AppendEscaped(data, out);
  out->push_back('"');
}

}  // namespace zorvik::dns
