#include "dns/rdata.h"

#include <array>
#include <cstdio>
#include <optional>

#include "dns/address.h"
#include "dns/base_encoding.h"
#include "dns/calendar.h"
#include "dns/coding.h"
#include "dns/errors.h"
#include "dns/name.h"
#include "dns/rdata_fields.h"
#include "dns/types.h"

namespace zorvik::dns {
namespace {

using enum Kind;

void TakeBytes(Reader* in, std::size_t n, std::vector<uint8_t>* out) {
  std::span<const uint8_t> octets = in->Bytes(n);
  out->insert(out->end(), octets.begin(), octets.end());
}

void TakeInt(Reader* in, std::size_t octets, std::vector<uint8_t>* out) {
  uint64_t v = in->Uint(octets);
  if (in->ok()) PutUint(v, octets, out);
}

// An octet giving a length, then that many octets.
void TakeCounted8(Reader* in, std::vector<uint8_t>* out) {
  std::span<const uint8_t> length = in->Bytes(1);
  if (!in->ok()) return;
  out->push_back(length[0]);
  TakeBytes(in, length[0], out);
}

// A 16-bit length, then that many octets.
void TakeCounted16(Reader* in, std::vector<uint8_t>* out) {
  uint16_t length = in->U16();
  if (!in->ok()) return;
  PutU16(length, out);
  TakeBytes(in, length, out);
}

// A name whose compression pointers may lead anywhere before the end of the
// RDATA (the reader's data ends there), while its own octets lie inside it.
void TakeName(Reader* in, std::vector<uint8_t>* out) {
  std::string text;
  ReadName(in, &text, out);
}

// The gateway or relay of IPSECKEY and AMTRELAY: nothing, an IPv4 or IPv6
// address or a name. The data of an unknown type cannot be measured and
// takes the rest of the RDATA.
void TakeGateway(int type, Reader* in, std::vector<uint8_t>* out) {
  switch (type) {
    case 0:
      return;
    case 1:
      return TakeBytes(in, 4, out);
    case 2:
      return TakeBytes(in, 16, out);
    case 3:
      return TakeName(in, out);
    default:
      return TakeBytes(in, in->left(), out);
  }
}

// Reads one field and appends it to `out` with its names uncompressed; a
// failure is recorded in `in` and may leave part of the field in `out`.
// `before` holds the RDATA's fields already read.
void TakeField(Kind kind, Reader* in, std::span<const uint8_t> before,
               std::vector<uint8_t>* out) {
  switch (kind) {
    case kEnd:
      return;
    case kName:
      return TakeName(in, out);
    case kNames:
      while (in->ok() && in->left() > 0) TakeName(in, out);
      return;
    case kU8:
    case kCertAlgorithm:
    case kAmtType:
      return TakeInt(in, 1, out);
    case kU16:
    case kTypeCovered:
    case kCertType:
      return TakeInt(in, 2, out);
    case kU32:
    case kTime:
      return TakeInt(in, 4, out);
    case kU48:
      return TakeInt(in, 6, out);
    case kIPv4:
      return TakeBytes(in, 4, out);
    case kIPv6:
      return TakeBytes(in, 16, out);
    case kEui48:
      return TakeBytes(in, 6, out);
    case kEui64:
    case kLocator64:
      return TakeBytes(in, 8, out);
    case kOptString:
      if (in->left() == 0) return;
      return TakeCounted8(in, out);
    case kString:
    case kCaaTag:
    case kSalt:
    case kHashedOwner:
      return TakeCounted8(in, out);
    case kStrings:
      while (in->ok() && in->left() > 0) TakeCounted8(in, out);
      return;
    case kBlob16:
    case kBlob16Bare:
      return TakeCounted16(in, out);
    case kLoc: {
      // Only version 0 has a known size.
      bool version0 = in->left() > 0 && in->data()[in->offset()] == 0;
      return TakeBytes(in, version0 ? 16 : in->left(), out);
    }
    case kIpsecGateway:
      return TakeGateway(before.size() > 1 ? before[1] : -1, in, out);
    case kAmtRelay:
      return TakeGateway(before.size() > 1 ? before[1] & 0x7F : -1, in, out);
    case kHipKeys: {
      std::size_t start = out->size();
      TakeInt(in, 1, out);
      TakeInt(in, 1, out);
      TakeInt(in, 2, out);
      if (!in->ok()) return;
      Reader lengths(std::span<const uint8_t>(*out).subspan(start));
      std::size_t hit_length = lengths.U8();
      lengths.U8();  // the algorithm
      return TakeBytes(in, hit_length + lengths.U16(), out);
    }
    case kQuotedRest:
    case kBase64:
    case kHex:
    case kHexUpper:
    case kTypeBitmap:
    case kNxtBitmap:
    case kApl:
    case kSvcParams:
    case kOptions:
    case kAtma:
      return TakeBytes(in, in->left(), out);
  }
}

uint64_t Number(std::span<const uint8_t> f) { return Reader(f).Uint(f.size()); }

struct Mnemonic {
  uint16_t number;
  std::string_view text;
};

// CERT certificate types (RFC 4398).
constexpr Mnemonic kCertTypes[] = {
    {1, "PKIX"}, {2, "SPKI"},   {3, "PGP"},     {4, "IPKIX"}, {5, "ISPKI"},
    {6, "IPGP"}, {7, "ACPKIX"}, {8, "IACPKIX"}, {253, "URI"}, {254, "OID"},
};

// DNSSEC algorithms, as CERT writes them.
constexpr Mnemonic kAlgorithms[] = {
    {1, "RSAMD5"},
    {2, "DH"},
    {3, "DSA"},
    {4, "ECC"},
    {5, "RSASHA1"},
    {6, "DSANSEC3SHA1"},
    {7, "RSASHA1NSEC3SHA1"},
    {8, "RSASHA256"},
    {10, "RSASHA512"},
    {12, "ECCGOST"},
    {13, "ECDSAP256SHA256"},
    {14, "ECDSAP384SHA384"},
    {15, "ED25519"},
    {16, "ED448"},
    {252, "INDIRECT"},
    {253, "PRIVATEDNS"},
    {254, "PRIVATEOID"},
};

// The mnemonic of `n` from `table`, or `n` in decimal.
void AppendMnemonicOrNumber(std::span<const Mnemonic> table, uint64_t n,
                            std::string* out) {
  for (const Mnemonic& m : table) {
    if (m.number == n) {
      out->append(m.text);
      return;
    }
  }
  out->append(std::to_string(n));
}

// Seconds since the epoch as YYYYMMDDHHMMSS in UTC.
void AppendTime(uint32_t seconds, std::string* out) {
  const UtcTime t = UtcOf(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  out->append(buf);
}

// Octets in hex pairs, `group` octets between separators.
void AppendGroupedHex(std::span<const uint8_t> f, std::size_t group,
                      char separator, std::string* out) {
  for (std::size_t i = 0; i < f.size(); i += group) {
    if (i > 0) out->push_back(separator);
    AppendHex(f.subspan(i, group), false, out);
  }
}

// Appends the names of `f`, which must be whole uncompressed names.
bool AppendNames(std::span<const uint8_t> f, std::string* out) {
  std::size_t pos = 0;
  while (pos < f.size()) {
    std::string text;
    if (ReadName(f, &pos, &text, nullptr)) return false;
    if (!out->empty() && out->back() != ' ') out->push_back(' ');
    out->append(text);
  }
  return true;
}

bool AppendGateway(int type, std::span<const uint8_t> f, std::string* out) {
  switch (type) {
    case 0:
      out->push_back('.');
      return f.empty();
    case 1:
      if (f.size() != 4) return false;
      out->append(IPv4Text(f.first<4>()));
      return true;
    case 2:
      if (f.size() != 16) return false;
      out->append(IPv6Text(f.first<16>()));
      return true;
    case 3:
      return !f.empty() && AppendNames(f, out);
    default:
      return false;
  }
}

bool AppendOptions(std::span<const uint8_t> f, std::string* out) {
  Reader in(f);
  while (in.left() > 0) {
    if (in.offset() > 0) out->push_back(' ');
    uint16_t code = in.U16();
    std::span<const uint8_t> data = in.Bytes(in.U16());
    if (!in.ok()) return false;
    out->append(std::to_string(code) + ":");
    AppendHex(data, false, out);
  }
  return true;
}

bool AppendHip(std::span<const uint8_t> f, std::string* out) {
  Reader in(f);
  std::size_t hit_length = in.U8();
  uint8_t algorithm = in.U8();
  std::size_t key_length = in.U16();
  if (hit_length == 0 || key_length == 0) return false;
  out->append(std::to_string(algorithm) + " ");
  AppendHex(in.Bytes(hit_length), false, out);
  out->push_back(' ');
  AppendBase64(in.Rest(), out);
  return true;
}

bool AppendAtma(std::span<const uint8_t> f, std::string* out) {
  auto address = f.subspan(1);
  if (address.empty()) return false;
  switch (f[0]) {
    case 0:  // ATM End System Address
      AppendHex(address, false, out);
      return true;
    case 1:  // E.164
      out->push_back('+');
      for (uint8_t c : address) {
        if (c < '0' || c > '9') return false;
        out->push_back(static_cast<char>(c));
      }
      return true;
    default:
      return false;
  }
}

// Appends the character-strings `f` holds, each quoted, blank-separated.
void AppendStrings(std::span<const uint8_t> f, std::string* out) {
  for (std::size_t i = 0; i < f.size(); i += 1 + f[i]) {
    if (i > 0) out->push_back(' ');
    AppendQuoted(f.subspan(i + 1, f[i]), out);
  }
}

// Appends the CAA tag after its length octet; false when it is empty or
// holds anything but ASCII letters and digits.
bool AppendCaaTag(std::span<const uint8_t> f, std::string* out) {
  if (f.size() < 2) return false;
  for (uint8_t c : f.subspan(1)) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                 (c >= 'a' && c <= 'z');
    if (!alnum) return false;
    out->push_back(static_cast<char>(c));
  }
  return true;
}

// Appends a salt after its length octet in upper-case hex, or "-" for the
// empty salt.
void AppendSalt(std::span<const uint8_t> f, std::string* out) {
  if (f.size() == 1) {
    out->push_back('-');
  } else {
    AppendHex(f.subspan(1), true, out);
  }
}

// Appends a blob after its 16-bit length: the length, then the blob in
// base64 unless it is empty.
void AppendBlob16(std::span<const uint8_t> f, std::string* out) {
  out->append(std::to_string(f.size() - 2));
  if (f.size() > 2) {
    out->push_back(' ');
    AppendBase64(f.subspan(2), out);
  }
}

// Appends the text of one field whose uncompressed octets are `f`; false
// when they do not fit the kind. `before` holds the RDATA's earlier fields.
bool FieldText(Kind kind, std::span<const uint8_t> f,
               std::span<const uint8_t> before, std::string* out) {
  switch (kind) {
    case kEnd:
      return true;
    case kName:
    case kNames:
      return AppendNames(f, out);
    case kU8:
    case kU16:
    case kU32:
    case kU48:
      out->append(std::to_string(Number(f)));
      return true;
    case kTypeCovered:
      out->append(TypeText(static_cast<uint16_t>(Number(f))));
      return true;
    case kTime:
      AppendTime(static_cast<uint32_t>(Number(f)), out);
      return true;
    case kCertType:
      AppendMnemonicOrNumber(kCertTypes, Number(f), out);
      return true;
    case kCertAlgorithm:
      AppendMnemonicOrNumber(kAlgorithms, Number(f), out);
      return true;
    case kAmtType:
      out->append(std::to_string(f[0] >> 7) + " " +
                  std::to_string(f[0] & 0x7F));
      return true;
    case kIPv4:
      out->append(IPv4Text(f.first<4>()));
      return true;
    case kIPv6:
      out->append(IPv6Text(f.first<16>()));
      return true;
    case kEui48:
    case kEui64:
      AppendGroupedHex(f, 1, '-', out);
      return true;
    case kLocator64:
      AppendGroupedHex(f, 2, ':', out);
      return true;
    case kString:
    case kOptString:
      if (!f.empty()) AppendQuoted(f.subspan(1), out);
      return true;
    case kStrings:
      AppendStrings(f, out);
      return true;
    case kCaaTag:
      return AppendCaaTag(f, out);
    case kQuotedRest:
      AppendQuoted(f, out);
      return true;
    case kBase64:
      AppendBase64(f, out);
      return true;
    case kHex:
    case kHexUpper:
      AppendHex(f, kind == kHexUpper, out);
      return true;
    case kSalt:
      AppendSalt(f, out);
      return true;
    case kHashedOwner:
      if (f.size() < 2) return false;
      AppendBase32Hex(f.subspan(1), out);
      return true;
    case kBlob16:
      AppendBlob16(f, out);
      return true;
    case kBlob16Bare:
      AppendBase64(f.subspan(2), out);
      return true;
    case kTypeBitmap:
      return TypeBitmapText(f, out);
    case kNxtBitmap:
      return NxtBitmapText(f, out);
    case kLoc:
      return LocText(f, out);
    case kApl:
      return AplText(f, out);
    case kSvcParams:
      return SvcParamsText(f, out);
    case kOptions:
      return AppendOptions(f, out);
    case kIpsecGateway:
      return before.size() > 1 && AppendGateway(before[1], f, out);
    case kAmtRelay:
      return before.size() > 1 && AppendGateway(before[1] & 0x7F, f, out);
    case kHipKeys:
      return AppendHip(f, out);
    case kAtma:
      return AppendAtma(f, out);
  }
  return false;
}

// The text of RDATA laid out as `decl`, or nullopt when it does not fit.
std::optional<std::string> DeclaredText(const TypeDecl& decl,
                                        std::span<const uint8_t> rdata) {
  auto fields = SplitRdata(decl, rdata);
  if (!fields) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < fields->size(); ++i) {
    std::span<const uint8_t> field = (*fields)[i];
    auto before =
        rdata.first(static_cast<std::size_t>(field.data() - rdata.data()));
    std::string piece;
    if (!FieldText(decl.fields[i].kind, field, before, &piece))
      return std::nullopt;
    if (piece.empty()) continue;  // an empty optional field
    if (!text.empty()) text.push_back(' ');
    text += piece;
  }
  return text;
}

// The text of the record's RDATA, or nullopt for the generic form.
std::optional<std::string> KnownText(const Record& rr) {
  const TypeDecl* decl = FindTypeDecl(rr.type);
  if (decl == nullptr || rr.rdata.empty()) return std::nullopt;
  return DeclaredText(*decl, rr.rdata);
}

// RFC 3597: "\# <length> <hex>", hex in lower case.
std::string GenericText(std::span<const uint8_t> rdata) {
  std::string text = "\\# " + std::to_string(rdata.size());
  if (!rdata.empty()) {
    text.push_back(' ');
    AppendHex(rdata, false, &text);
  }
  return text;
}

}  // namespace

Error ReadRdata(uint16_t type, std::span<const uint8_t> msg, std::size_t offset,
                std::size_t rdlength, std::vector<uint8_t>* out) {
  if (offset > msg.size() || rdlength > msg.size() - offset) {
    return OverflowingHeaderSizeError();
  }
  Reader in(msg.first(offset + rdlength), offset);
  const TypeDecl* decl = FindTypeDecl(type);
  if (decl == nullptr || rdlength == 0) {
    TakeBytes(&in, in.left(), out);
    return Error();
  }
  std::size_t start = out->size();
  for (const FieldDecl& field : decl->fields) {
    if (field.kind == kEnd) break;
    std::span<const uint8_t> before(out->data() + start, out->size() - start);
    TakeField(field.kind, &in, before, out);
    if (!in.ok()) {
      out->resize(start);
      return in.error().Prefixed(std::string(decl->mnemonic) + " " +
                                 std::string(field.name) + ": ");
    }
  }
  if (in.left() != 0) {
    out->resize(start);
    return BadRdlengthError();
  }
  return Error();
}

std::optional<std::vector<std::span<const uint8_t>>> SplitRdata(
    const TypeDecl& decl, std::span<const uint8_t> rdata) {
  Reader in(rdata);
  std::vector<std::span<const uint8_t>> fields;
  for (const FieldDecl& field : decl.fields) {
    if (field.kind == kEnd) break;
    std::size_t start = in.offset();
    std::vector<uint8_t> wire;
    TakeField(field.kind, &in, rdata.first(start), &wire);
    if (!in.ok()) return std::nullopt;
    // Stored names are never compressed: a pointer here is bad data.
    if (wire.size() != in.offset() - start) return std::nullopt;
    fields.push_back(rdata.subspan(start, wire.size()));
  }
  if (in.left() != 0) return std::nullopt;
  return fields;
}

std::string RdataText(const Record& rr) {
  std::optional<std::string> text = KnownText(rr);
  return text ? *text : GenericText(rr.rdata);
}

std::string RecordText(const Record& rr) {
  std::string line = rr.name + "\t" + std::to_string(rr.ttl) + "\t";
  if (std::optional<std::string> text = KnownText(rr)) {
    return line + ClassText(rr.klass) + "\t" + TypeText(rr.type) + "\t" + *text;
  }
  return line + "CLASS" + std::to_string(rr.klass) + "\tTYPE" +
         std::to_string(rr.type) + "\t" + GenericText(rr.rdata);
}

}  // namespace zorvik::dns
