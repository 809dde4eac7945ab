#include "dns/wire.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "dns/name.h"
#include "dns/rdata.h"

namespace zorvik::dns {
namespace {

constexpr std::size_t kHeaderOctets = 12;
// Compression pointers hold a 14-bit offset.
constexpr std::size_t kMaxPointerTarget = 0x3FFF;

void PutU16(uint16_t v, std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}

void PutU32(uint32_t v, std::vector<uint8_t>* out) {
  PutU16(static_cast<uint16_t>(v >> 16), out);
  PutU16(static_cast<uint16_t>(v), out);
}

// The shape of the RDATA of the types whose names may be compressed: the
// octets before the first name, the number of names, and the octets that
// follow the last name.
struct NameLayout {
  std::size_t prefix;
  int names;
  std::size_t suffix;
};

std::optional<NameLayout> CompressibleLayout(uint16_t type) {
  switch (type) {
    case 2:   // NS
    case 3:   // MD
    case 4:   // MF
    case 5:   // CNAME
    case 7:   // MB
    case 8:   // MG
    case 9:   // MR
    case 12:  // PTR
      return NameLayout{0, 1, 0};
    case 15:  // MX
      return NameLayout{2, 1, 0};
    case 6:  // SOA
      return NameLayout{0, 2, 20};
    case 14:  // MINFO
      return NameLayout{0, 2, 0};
    default:
      return std::nullopt;
  }
}

// Writes a message, remembering where each name suffix was written so that
// later names can point back to it.
class Writer {
 public:
  Writer(std::vector<uint8_t>* out, bool compress)
      : out_(out), compress_(compress) {}

  // Writes presentation name `text`.
  Error Name(std::string_view text) {
    std::vector<uint8_t> wire;
    if (Error e = AppendWireName(text, &wire)) return e;
    WireName(wire);
    return Error();
  }

  // Writes `wire`, one uncompressed name, compressing it when asked.
  void WireName(std::span<const uint8_t> wire) {
    if (!compress_ || wire.empty()) {
      out_->insert(out_->end(), wire.begin(), wire.end());
      return;
    }
    for (std::size_t at = 0; at < wire.size() && wire[at] != 0;
         at += 1 + wire[at]) {
      std::string suffix(wire.begin() + at, wire.end());
      if (auto it = suffixes_.find(suffix); it != suffixes_.end()) {
        PutU16(static_cast<uint16_t>(0xC000 | it->second), out_);
        return;
      }
      if (out_->size() <= kMaxPointerTarget)
        suffixes_.emplace(std::move(suffix), out_->size());
      out_->insert(out_->end(), wire.begin() + at,
                   wire.begin() + at + 1 + wire[at]);
    }
    out_->push_back(0);
  }

  // Writes the RDATA of `rr`, its names compressed when the type allows it
  // and the stored data has the type's shape; otherwise as stored.
  void Rdata(const Record& rr) {
    auto layout = CompressibleLayout(rr.type);
    std::vector<std::pair<std::size_t, std::size_t>> names;  // offset, length
    if (compress_ && layout && rr.rdata.size() >= layout->prefix) {
      std::size_t off = layout->prefix;
      for (int i = 0; i < layout->names; ++i) {
        std::size_t start = off;
        std::string text;
        std::vector<uint8_t> wire;
        if (ReadName(rr.rdata, &off, &text, &wire) ||
            wire.size() != off - start) {
          names.clear();  // not the type's shape, or holds pointers
          break;
        }
        names.emplace_back(start, off - start);
      }
      if (!names.empty() && off + layout->suffix != rr.rdata.size())
        names.clear();
    }
    if (names.empty()) {
      out_->insert(out_->end(), rr.rdata.begin(), rr.rdata.end());
      return;
    }
    std::span<const uint8_t> rdata(rr.rdata);
    std::size_t done = 0;
    for (auto [start, length] : names) {
      out_->insert(out_->end(), rdata.begin() + done, rdata.begin() + start);
      WireName(rdata.subspan(start, length));
      done = start + length;
    }
    out_->insert(out_->end(), rdata.begin() + done, rdata.end());
  }

 private:
  std::vector<uint8_t>* out_;
  bool compress_;
  // Uncompressed wire form of each name suffix written -> its offset.
  std::map<std::string, std::size_t> suffixes_;
};

Error EncodeRecord(const Record& rr, Writer* w, std::vector<uint8_t>* out) {
  if (Error e = w->Name(rr.name)) return e;
  PutU16(rr.type, out);
  PutU16(rr.klass, out);
  PutU32(rr.ttl, out);
  std::size_t length_at = out->size();
  PutU16(0, out);
  w->Rdata(rr);
  std::size_t length = out->size() - length_at - 2;
  if (length > 0xFFFF) return Error("dns: rdata longer than 65535 octets");
  (*out)[length_at] = static_cast<uint8_t>(length >> 8);
  (*out)[length_at + 1] = static_cast<uint8_t>(length);
  return Error();
}

bool ReadU16(std::span<const uint8_t> in, std::size_t* off, uint16_t* v) {
  if (*off + 2 > in.size()) return false;
  *v = static_cast<uint16_t>(in[*off] << 8 | in[*off + 1]);
  *off += 2;
  return true;
}

bool ReadU32(std::span<const uint8_t> in, std::size_t* off, uint32_t* v) {
  if (*off + 4 > in.size()) return false;
  *v = static_cast<uint32_t>(in[*off]) << 24 |
       static_cast<uint32_t>(in[*off + 1]) << 16 |
       static_cast<uint32_t>(in[*off + 2]) << 8 | in[*off + 3];
  *off += 4;
  return true;
}

const Error& Overflow16() {
  static const Error e("dns: overflow unpacking uint16");
  return e;
}

Error DecodeQuestion(std::span<const uint8_t> in, std::size_t* off,
                     Question* q) {
  if (Error e = ReadName(in, off, &q->name, nullptr))
    return e.Prefixed("bad question name: ");
  if (!ReadU16(in, off, &q->type))
    return Overflow16().Prefixed("bad question qtype: ");
  if (!ReadU16(in, off, &q->klass))
    return Overflow16().Prefixed("bad question qclass: ");
  return Error();
}

Error DecodeRecord(std::span<const uint8_t> in, std::size_t* off, Record* rr) {
  if (Error e = ReadName(in, off, &rr->name, nullptr)) return e;
  uint16_t rdlength = 0;
  if (!ReadU16(in, off, &rr->type) || !ReadU16(in, off, &rr->klass))
    return Overflow16();
  if (!ReadU32(in, off, &rr->ttl))
    return Error("dns: overflow unpacking uint32");
  if (!ReadU16(in, off, &rdlength)) return Overflow16();
  if (*off + rdlength > in.size()) return Error("dns: overflowing header size");
  if (Error e = ReadRdata(rr->type, in, *off, rdlength, &rr->rdata)) return e;
  *off += rdlength;
  return Error();
}

}  // namespace

Error Encode(const Message& msg, std::vector<uint8_t>* out, bool compress) {
  const Header& h = msg.header;
  for (std::size_t n : {msg.question.size(), msg.answer.size(),
                        msg.authority.size(), msg.additional.size()}) {
    if (n > 0xFFFF) return Error("dns: more than 65535 entries in a section");
  }
  std::vector<uint8_t> buf;
  PutU16(h.id, &buf);
  buf.push_back(static_cast<uint8_t>(h.qr << 7 | (h.opcode & 0xF) << 3 |
                                     h.aa << 2 | h.tc << 1 | h.rd));
  buf.push_back(static_cast<uint8_t>(h.ra << 7 | h.z << 6 | h.ad << 5 |
                                     h.cd << 4 | (h.rcode & 0xF)));
  PutU16(static_cast<uint16_t>(msg.question.size()), &buf);
  PutU16(static_cast<uint16_t>(msg.answer.size()), &buf);
  PutU16(static_cast<uint16_t>(msg.authority.size()), &buf);
  PutU16(static_cast<uint16_t>(msg.additional.size()), &buf);

  Writer w(&buf, compress);
  for (const Question& q : msg.question) {
    if (Error e = w.Name(q.name)) return e;
    PutU16(q.type, &buf);
    PutU16(q.klass, &buf);
  }
  for (const auto* section : {&msg.answer, &msg.authority, &msg.additional}) {
    for (const Record& rr : *section) {
      if (Error e = EncodeRecord(rr, &w, &buf)) return e;
    }
  }
  out->insert(out->end(), buf.begin(), buf.end());
  return Error();
}

Error Decode(std::span<const uint8_t> datagram, Message* msg) {
  *msg = Message();
  if (datagram.size() < kHeaderOctets) return Error("dns: short read");
  const auto& d = datagram;
  Header& h = msg->header;
  h.id = static_cast<uint16_t>(d[0] << 8 | d[1]);
  h.qr = d[2] & 0x80;
  h.opcode = (d[2] >> 3) & 0xF;
  h.aa = d[2] & 0x04;
  h.tc = d[2] & 0x02;
  h.rd = d[2] & 0x01;
  h.ra = d[3] & 0x80;
  h.z = d[3] & 0x40;
  h.ad = d[3] & 0x20;
  h.cd = d[3] & 0x10;
  h.rcode = d[3] & 0xF;
  auto count = [&](int i) { return d[4 + 2 * i] << 8 | d[5 + 2 * i]; };

  std::size_t off = kHeaderOctets;
  // Each section is moved into *msg only once it decoded whole.
  std::vector<Question> questions;
  for (int n = count(0); n > 0; --n) {
    if (Error e = DecodeQuestion(d, &off, &questions.emplace_back())) return e;
  }
  msg->question = std::move(questions);
  std::vector<Record>* sections[] = {&msg->answer, &msg->authority,
                                     &msg->additional};
  for (int i = 0; i < 3; ++i) {
    std::vector<Record> records;
    for (int n = count(i + 1); n > 0; --n) {
      if (Error e = DecodeRecord(d, &off, &records.emplace_back())) return e;
    }
    *sections[i] = std::move(records);
  }
  return Error();
}

std::size_t WireSize(const Message& msg) {
  std::size_t n = kHeaderOctets;
  for (const Question& q : msg.question) n += NameWireLength(q.name) + 4;
  for (const auto* section : {&msg.answer, &msg.authority, &msg.additional}) {
    for (const Record& rr : *section)
      n += NameWireLength(rr.name) + 10 + rr.rdata.size();
  }
  return n;
}

}  // namespace zorvik::dns
