#include "dns/name.h"

#include "dns/base_encoding.h"
#include "dns/errors.h"

namespace zorvik::dns {
namespace {

// Octets that take a backslash inside a label.
constexpr std::string_view kNameSpecials = ". \"'();@\\";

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

// The number of backslashes right before position `i`.
std::size_t BackslashesBefore(std::string_view name, std::size_t i) {
  std::size_t n = 0;
  while (n < i && name[i - 1 - n] == '\\') ++n;
  return n;
}

}  // namespace

bool IsSeparatingDot(std::string_view name, std::size_t i) {
  return i + 1 < name.size() && name[i] == '.' &&
         BackslashesBefore(name, i) % 2 == 0;
}

bool IsFullyQualified(std::string_view name) {
  return !name.empty() && name.back() == '.' &&
         BackslashesBefore(name, name.size() - 1) % 2 == 0;
}

std::string CanonicalName(std::string_view name) {
  std::string out(name);
  if (!IsFullyQualified(out)) out.push_back('.');
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void AppendLabelText(std::span<const uint8_t> label, std::string* out) {
  AppendEscaped(label, kNameSpecials, out);
}

void ReadName(Reader* in, std::string* text, std::vector<uint8_t>* wire) {
  if (!in->ok()) return;
  std::size_t offset = in->offset();
  if (Error e = ReadName(in->data(), &offset, text, wire)) {
    in->Fail(std::move(e));
    return;
  }
  in->Bytes(offset - in->offset());
}

Error ReadName(std::span<const uint8_t> msg, std::size_t* offset,
               std::string* text, std::vector<uint8_t>* wire) {
  Reader at(msg, *offset);  // re-seated at each pointer's target
  std::size_t end = 0;      // where the name ends at its first place
  bool jumped = false;
  int pointers = 0;
  std::size_t length = 0;  // wire octets so far, final root included below
  std::string out;
  for (;;) {
    auto head = at.Bytes(1);
    if (!at.ok()) return at.error();
    uint8_t c = head[0];
    switch (c & 0xC0) {
      case 0x00: {
        if (c == 0) {
          length += 1;
          if (length > kMaxNameWireOctets) return NameTooLongError();
          if (wire) wire->push_back(0);
          if (!jumped) end = at.offset();
          if (out.empty()) out = ".";
          *text = std::move(out);
          *offset = end;
          return Error();
        }
        auto label = at.Bytes(c);
        if (!at.ok()) return at.error();
        length += 1 + c;
        if (length + 1 > kMaxNameWireOctets) return NameTooLongError();
        AppendLabelText(label, &out);
        out.push_back('.');
        if (wire) {
          wire->push_back(c);
          wire->insert(wire->end(), label.begin(), label.end());
        }
        break;
      }
      case 0xC0: {
        at.Bytes(1);
        if (!at.ok()) return at.error();
        if (++pointers > kMaxCompressionPointers) return TooManyPointersError();
        if (!jumped) end = at.offset();
        jumped = true;
        // The pointer is the 14 low bits of the two octets.
        std::size_t target = Reader(std::span(head.data(), 2)).U16() & 0x3FFF;
        if (target > msg.size()) return BufferTooSmallError();
        at = Reader(msg, target);
        break;
      }
      default:
        return BadRdataError();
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
      if (label.empty()) return EmptyLabelError(text);
      if (label.size() > 63) return LabelTooLongError(text);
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
        return BadEscapeError(text);
      label.push_back(octet);
    }
    if (!label.empty()) {
      if (Error e = flush()) return e;
    }
  }
  wire.push_back(0);
  if (wire.size() > kMaxNameWireOctets) return NameTooLongError();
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
