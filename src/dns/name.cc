#include "dns/name.h"

namespace zorvik::dns {
namespace {

bool IsSpecial(uint8_t c) {
  switch (c) {
    case '.':
    case ' ':
    case '"':
    case '\'':
    case '(':
    case ')':
    case ';':
    case '@':
    case '\\':
      return true;
    default:
      return false;
  }
}

// Decodes one escape at text[*i] (just after the backslash).
bool ReadEscape(std::string_view text, std::size_t* i, uint8_t* octet) {
  if (*i >= text.size()) return false;
  auto digit = [&](std::size_t k) {
    return k < text.size() && text[k] >= '0' && text[k] <= '9';
  };
  if (digit(*i)) {
    if (!digit(*i + 1) || !digit(*i + 2)) return false;
    int v = (text[*i] - '0') * 100 + (text[*i + 1] - '0') * 10 +
            (text[*i + 2] - '0');
    if (v > 255) return false;
    *octet = static_cast<uint8_t>(v);
    *i += 3;
    return true;
  }
  *octet = static_cast<uint8_t>(text[*i]);
  *i += 1;
  return true;
}

}  // namespace

void AppendLabelText(std::span<const uint8_t> label, std::string* out) {
  for (uint8_t c : label) {
    if (c < 32 || c > 126) {
      out->push_back('\\');
      out->push_back(static_cast<char>('0' + c / 100));
      out->push_back(static_cast<char>('0' + c / 10 % 10));
      out->push_back(static_cast<char>('0' + c % 10));
    } else {
      if (IsSpecial(c)) out->push_back('\\');
      out->push_back(static_cast<char>(c));
    }
  }
}

Error ReadName(std::span<const uint8_t> msg, std::size_t* offset,
               std::string* text, std::vector<uint8_t>* wire) {
  std::size_t off = *offset;
  std::size_t end = 0;  // where the name ends at its first place
  bool jumped = false;
  int pointers = 0;
  std::size_t length = 0;  // wire octets so far, final root included below
  std::string out;
  for (;;) {
    if (off >= msg.size()) return Error("dns: buffer size too small");
    uint8_t c = msg[off];
    switch (c & 0xC0) {
      case 0x00: {
        if (c == 0) {
          length += 1;
          if (length > kMaxNameWireOctets)
            return Error("dns: domain name exceeded 255 wire-format octets");
          if (wire) wire->push_back(0);
          if (!jumped) end = off + 1;
          if (out.empty()) out = ".";
          *text = std::move(out);
          *offset = end;
          return Error();
        }
        if (off + 1 + c > msg.size())
          return Error("dns: buffer size too small");
        length += 1 + c;
        if (length + 1 > kMaxNameWireOctets)
          return Error("dns: domain name exceeded 255 wire-format octets");
        auto label = msg.subspan(off + 1, c);
        AppendLabelText(label, &out);
        out.push_back('.');
        if (wire) {
          wire->push_back(c);
          wire->insert(wire->end(), label.begin(), label.end());
        }
        off += 1 + c;
        break;
      }
      case 0xC0: {
        if (off + 1 >= msg.size()) return Error("dns: buffer size too small");
        if (++pointers > kMaxCompressionPointers)
          return Error("dns: too many compression pointers");
        if (!jumped) end = off + 2;
        jumped = true;
        off = static_cast<std::size_t>(c & 0x3F) << 8 | msg[off + 1];
        break;
      }
      default:
        return Error("dns: bad rdata");
    }
  }
}

Error AppendWireName(std::string_view text, std::vector<uint8_t>* out) {
  if (text.empty()) return Error();
  std::vector<uint8_t> wire;
  if (text != ".") {
    std::vector<uint8_t> label;
    std::size_t i = 0;
    auto flush = [&]() -> Error {
      if (label.empty())
        return Error("dns: empty label in name \"" + std::string(text) + "\"");
      if (label.size() > 63)
        return Error("dns: label longer than 63 octets in \"" +
                     std::string(text) + "\"");
      wire.push_back(static_cast<uint8_t>(label.size()));
      wire.insert(wire.end(), label.begin(), label.end());
      label.clear();
      return Error();
    };
    while (i < text.size()) {
      char c = text[i++];
      if (c == '.') {
        if (Error e = flush()) return e;
        continue;
      }
      uint8_t octet = static_cast<uint8_t>(c);
      if (c == '\\' && !ReadEscape(text, &i, &octet))
        return Error("dns: bad escape in name \"" + std::string(text) + "\"");
      label.push_back(octet);
    }
    if (!label.empty()) {
      if (Error e = flush()) return e;
    }
  }
  wire.push_back(0);
  if (wire.size() > kMaxNameWireOctets)
    return Error("dns: domain name exceeded 255 wire-format octets");
  out->insert(out->end(), wire.begin(), wire.end());
  return Error();
}

std::size_t NameWireLength(std::string_view text) {
  if (text.empty() || text == ".") return 1;
  std::size_t n = 1;  // final root octet
  std::size_t label = 0;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i++];
    if (c == '.') {
      n += 1 + label;
      label = 0;
      continue;
    }
    if (c == '\\') {
      // A malformed escape counts as the characters it is written with.
      uint8_t octet;
      (void)ReadEscape(text, &i, &octet);
    }
    ++label;
  }
  if (label > 0) n += 1 + label;
  return n;
}

}  // namespace zorvik::dns
