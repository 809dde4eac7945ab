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

// Decodes one name of a message label by label, following compression
// pointers, into its presentation text and, when asked, its uncompressed
// wire form.
class NameDecoder {
 public:
  NameDecoder(std::span<const uint8_t> msg, std::size_t offset,
              std::vector<uint8_t>* wire)
      : msg_(msg), at_(msg, offset), wire_(wire) {}

  // Reads the next label or pointer; sets `*done` once the root label has
  // ended the name.
  Error Step(bool* done) {
    auto head = at_.Bytes(1);
    if (!at_.ok()) return at_.error();
    const uint8_t c = head[0];
    switch (c & 0xC0) {
      case 0x00:
        *done = c == 0;
        return c == 0 ? Root() : Label(c);
      case 0xC0:
        return Pointer(c);
      default:
        return BadRdataError();
    }
  }

  // The presentation text once done: fully qualified, "." for the root.
  std::string TakeText() { return out_.empty() ? "." : std::move(out_); }
  // Where the name ends at its first place in the message.
  std::size_t end() const { return end_; }

 private:
  Error Root() {
    length_ += 1;
    if (length_ > kMaxNameWireOctets) return NameTooLongError();
    if (wire_) wire_->push_back(0);
    if (!jumped_) end_ = at_.offset();
    return Error();
  }

  // The label of `size` octets that follows its length octet.
  Error Label(uint8_t size) {
    auto label = at_.Bytes(size);
    if (!at_.ok()) return at_.error();
    length_ += 1 + size;
    // The root octet still to come must fit too.
    if (length_ + 1 > kMaxNameWireOctets) return NameTooLongError();
    AppendLabelText(label, &out_);
    out_.push_back('.');
    if (wire_) {
      wire_->push_back(size);
      wire_->insert(wire_->end(), label.begin(), label.end());
    }
    return Error();
  }

  // The pointer whose first octet is `first`: re-seats the reader at its
  // target, the 14 low bits of its two octets.
  Error Pointer(uint8_t first) {
    auto second = at_.Bytes(1);
    if (!at_.ok()) return at_.error();
    if (++pointers_ > kMaxCompressionPointers) return TooManyPointersError();
    if (!jumped_) end_ = at_.offset();
    jumped_ = true;
    const std::size_t target =
        (static_cast<std::size_t>(first & 0x3F) << 8) | second[0];
    if (target > msg_.size()) return BufferTooSmallError();
    at_ = Reader(msg_, target);
    return Error();
  }

  std::span<const uint8_t> msg_;
  Reader at_;  // re-seated at each pointer's target
  std::vector<uint8_t>* wire_;
  std::size_t end_ = 0;
  bool jumped_ = false;
  int pointers_ = 0;
  std::size_t length_ = 0;  // wire octets so far
  std::string out_;
};

// Appends `*label` to `wire` as its length octet and its octets, and
// empties it. Errors for an empty label or one over 63 octets of `text`.
Error FlushLabel(std::string_view text, std::vector<uint8_t>* label,
                 std::vector<uint8_t>* wire) {
  if (label->empty()) return EmptyLabelError(text);
  if (label->size() > 63) return LabelTooLongError(text);
  wire->push_back(static_cast<uint8_t>(label->size()));
  wire->insert(wire->end(), label->begin(), label->end());
  label->clear();
  return Error();
}

// Appends the labels of presentation name `text` (neither "" nor ".") to
// `wire` with their escapes decoded, the root octet left out.
Error AppendLabels(std::string_view text, std::vector<uint8_t>* wire) {
  std::vector<uint8_t> label;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i++];
    if (c == '.') {
      if (Error e = FlushLabel(text, &label, wire)) return e;
      continue;
    }
    uint8_t octet = static_cast<uint8_t>(c);
    if (c == '\\' && !ReadEscape(text, &i, &octet)) return BadEscapeError(text);
    label.push_back(octet);
  }
  if (label.empty()) return Error();
  return FlushLabel(text, &label, wire);
}

// A-Z mapped to a-z; every other octet as it is (RFC 4343).
uint8_t FoldAscii(uint8_t octet) {
  return octet >= 'A' && octet <= 'Z' ? static_cast<uint8_t>(octet - 'A' + 'a')
                                      : octet;
}

// True when `name` holds only printable ASCII and no special but dots: its
// labels are written as AppendLabelText writes them, so its canonical text
// is its own text, folded, whether it encodes or not.
bool IsPlainName(std::string_view name) {
  for (const char c : name) {
    const auto octet = static_cast<unsigned char>(c);
    if (octet <= 32 || octet >= 127) return false;
    if (c != '.' && kNameSpecials.find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// `name` fully qualified with its ASCII letters folded, nothing decoded.
std::string FoldedText(std::string_view name) {
  std::string out(name);
  if (!IsFullyQualified(out)) out.push_back('.');
  for (char& c : out) c = static_cast<char>(FoldAscii(static_cast<uint8_t>(c)));
  return out;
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
  if (IsPlainName(name)) return FoldedText(name);
  std::vector<uint8_t> wire;
  if (AppendWireName(name.empty() ? "." : name, &wire)) {
    return FoldedText(name);
  }
  if (wire.size() == 1) return ".";
  std::string out;
  for (std::size_t i = 0; wire[i] != 0; i += 1 + wire[i]) {
    std::span<uint8_t> label(wire.data() + i + 1, wire[i]);
    for (uint8_t& octet : label) octet = FoldAscii(octet);
    AppendLabelText(label, &out);
    out.push_back('.');
  }
  return out;
}

bool NameEqual(std::string_view a, std::string_view b) {
  return CanonicalName(a) == CanonicalName(b);
}

bool IsAtOrBelow(std::string_view name, std::string_view zone) {
  const std::string z = CanonicalName(zone);
  if (z == ".") return true;
  const std::string n = CanonicalName(name);
  if (n == z) return true;
  // In canonical text every label is written one way, so a label suffix is
  // a text suffix that starts after a separating dot.
  return n.size() > z.size() && n.ends_with(z) &&
         IsSeparatingDot(n, n.size() - z.size() - 1);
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
  NameDecoder name(msg, *offset, wire);
  for (bool done = false; !done;) {
    if (Error e = name.Step(&done)) return e;
  }
  *text = name.TakeText();
  *offset = name.end();
  return Error();
}

Error AppendWireName(std::string_view text, std::vector<uint8_t>* out) {
  if (text.empty()) return Error();
  std::vector<uint8_t> wire;
  if (text != ".") {
    if (Error e = AppendLabels(text, &wire)) return e;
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
