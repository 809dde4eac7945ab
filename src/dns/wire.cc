/*
 * Converts whole messages to and from their wire form. Encode writes the header and then the
 * sections in order through one Writer, which all names share so that a later name can point to
 * any suffix recorded earlier. Decode walks the datagram with one Reader, whose position and error
 * state carry over from field to field, and stops at the first error. WireSize adds up the
 * uncompressed size without writing anything.
 */
#include "dns/wire.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "dns/coding.h"
#include "dns/errors.h"
#include "dns/name.h"
#include "dns/rdata.h"

namespace zorvik::dns {
namespace {

constexpr std::size_t kHeaderOctets = 12;
// Compression pointers hold a 14-bit offset.
constexpr std::size_t kMaxPointerTarget = 0x3FFF;

// Writes a message, remembering where each name suffix was written so that
// later names can point back to it.
class Writer {
 public:
  // `out` is not owned and must outlive the writer. Its first octet must be the first octet of the
  // message, because its size is used as the message offset; other code may append to it between
  // calls.
  Writer(std::vector<uint8_t>* out, bool compress)
      : out_(out), compress_(compress) {}

  // Writes presentation name `text`.
  Error Name(std::string_view text) {
    // The name is built in a scratch buffer, so one that cannot be written adds nothing to the
    // output.
    std::vector<uint8_t> wire;
    if (Error e = AppendWireName(text, &wire)) return e;
    WireName(wire);
    return Error();
  }

  // Writes `wire`, one uncompressed name, compressing it when asked.
  void WireName(std::span<const uint8_t> wire) {
    // An empty name has no octets at all, not even the root's. Without this check the closing
    // push_back would write a zero for it.
    if (!compress_ || wire.empty()) {
      out_->insert(out_->end(), wire.begin(), wire.end());
      return;
    }
    // `at` moves from one length octet to the next. Longer suffixes are tried first, so the first
    // match is the longest one. The root name skips the loop and is written as a single 0.
    for (std::size_t at = 0; at < wire.size() && wire[at] != 0;
         at += 1 + wire[at]) {
      std::string suffix(wire.begin() + at, wire.end());
      if (auto it = suffixes_.find(suffix); it != suffixes_.end()) {
        // The two top bits mark a pointer: offset 12 becomes C00C. A pointer ends the name, so no
        // root octet follows.
        PutU16(static_cast<uint16_t>(0xC000 | it->second), out_);
        return;
      }
      // The size is read before the label is appended, which makes it the label's own offset.
      // Suffixes that start beyond the 14-bit range are written but not recorded.
      if (out_->size() <= kMaxPointerTarget)
        suffixes_.emplace(std::move(suffix), out_->size());
      out_->insert(out_->end(), wire.begin() + at,
                   wire.begin() + at + 1 + wire[at]);
    }
    out_->push_back(0);
  }

  // Writes the RDATA of `rr`, its names compressed when the type allows it
  // and the stored data has the type's layout; otherwise as stored.
  void Rdata(const Record& rr) {
    const TypeDecl* decl = FindTypeDecl(rr.type);
    std::optional<std::vector<std::span<const uint8_t>>> fields;
    if (compress_ && decl && decl->compression == Compression::kCompress)
      fields = SplitRdata(*decl, rr.rdata);
    if (!fields) {
      out_->insert(out_->end(), rr.rdata.begin(), rr.rdata.end());
      return;
    }
    for (std::size_t i = 0; i < fields->size(); ++i) {
      std::span<const uint8_t> field = (*fields)[i];
      // Split fields come in the order of the declaration, so index i picks the matching kind.
      if (decl->fields[i].kind == Kind::kName) {
        WireName(field);
      } else {
        out_->insert(out_->end(), field.begin(), field.end());
      }
    }
  }

 private:
  std::vector<uint8_t>* out_;
  bool compress_;
  // Uncompressed wire form of each name suffix written -> its offset.
  std::map<std::string, std::size_t> suffixes_;
};

// `w` must write into `out` itself, since the RDATA length is measured by how much `out` grows.
Error EncodeRecord(const Record& rr, Writer* w, std::vector<uint8_t>* out) {
  if (Error e = w->Name(rr.name)) return e;
  PutU16(rr.type, out);
  PutU16(rr.klass, out);
  PutU32(rr.ttl, out);
  std::size_t length_at = out->size();
  // Compression can shorten the RDATA, so its length is known only afterwards. Two octets are
  // reserved here and filled in below.
  PutU16(0, out);
  w->Rdata(rr);
  std::size_t length = out->size() - length_at - 2;
  if (length > 0xFFFF) return RdataTooLongError();
  SetU16(static_cast<uint16_t>(length), length_at, out);
  return Error();
}

Error DecodeQuestion(Reader* in, Question* q) {
  ReadName(in, &q->name, nullptr);
  if (!in->ok()) return in->error().Prefixed("bad question name: ");
  q->type = in->U16();
  if (!in->ok()) return in->error().Prefixed("bad question qtype: ");
  q->klass = in->U16();
  if (!in->ok()) return in->error().Prefixed("bad question qclass: ");
  return Error();
}

Error DecodeRecord(Reader* in, Record* rr) {
  ReadName(in, &rr->name, nullptr);
  rr->type = in->U16();
  rr->klass = in->U16();
  rr->ttl = in->U32();
  uint16_t rdlength = in->U16();
  // One check covers all the reads above: the reader keeps its first error, so a bad owner name is
  // not reported as a cut integer.
  if (!in->ok()) return in->error();
  if (rdlength > in->left()) return OverflowingHeaderSizeError();
  // The whole datagram is passed, not just the RDATA, because names in it may point back to
  // earlier octets.
  if (Error e =
          ReadRdata(rr->type, in->data(), in->offset(), rdlength, &rr->rdata))
    return e;
  // ReadRdata worked from an offset and did not move the reader, so the RDATA is stepped over
  // here.
  in->Bytes(rdlength);
  return Error();
}

}  // namespace

Error Encode(const Message& msg, std::vector<uint8_t>* out, bool compress) {
  const Header& h = msg.header;
  for (std::size_t n : {msg.question.size(), msg.answer.size(),
                        msg.authority.size(), msg.additional.size()}) {
    if (n > 0xFFFF) return SectionTooLongError();
  }
  // A separate buffer leaves `out` untouched on failure and keeps pointer offsets relative to the
  // message even when `out` already holds octets.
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
  if (datagram.size() < kHeaderOctets) return ShortReadError();
  Reader in(datagram);
  Header& h = msg->header;
  h.id = in.U16();
  uint8_t flags = in.U8();
  h.qr = flags & 0x80;
  h.opcode = (flags >> 3) & 0xF;
  h.aa = flags & 0x04;
  h.tc = flags & 0x02;
  h.rd = flags & 0x01;
  flags = in.U8();
  h.ra = flags & 0x80;
  h.z = flags & 0x40;
  h.ad = flags & 0x20;
  h.cd = flags & 0x10;
  h.rcode = flags & 0xF;
  uint16_t counts[4];
  for (uint16_t& count : counts) count = in.U16();

  // Each section is moved into *msg only once it decoded whole.
  std::vector<Question> questions;
  // The vector grows as entries decode, so a large count in a short datagram reserves nothing in
  // advance.
  for (int n = counts[0]; n > 0; --n) {
    if (Error e = DecodeQuestion(&in, &questions.emplace_back())) return e;
  }
  msg->question = std::move(questions);
  std::vector<Record>* sections[] = {&msg->answer, &msg->authority,
                                     &msg->additional};
  for (int i = 0; i < 3; ++i) {
    std::vector<Record> records;
    for (int n = counts[i + 1]; n > 0; --n) {
      if (Error e = DecodeRecord(&in, &records.emplace_back())) return e;
    }
    *sections[i] = std::move(records);
  }
  return Error();
}

// The 4 is type and class; the 10 is type, class, TTL and RDATA length (2 + 2 + 4 + 2).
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
