#include "dns/rdata.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <optional>

#include "dns/address.h"
#include "dns/base_encoding.h"
#include "dns/name.h"
#include "dns/rdata_fields.h"
#include "dns/rdata_kinds.h"
#include "dns/types.h"

namespace zorvik::dns {
namespace {

using enum Kind;

Error TooSmall() { return Error("dns: buffer size too small"); }

// The RDATA region [pos, end) of a message, read from the front.
struct Cursor {
  std::span<const uint8_t> msg;
  std::size_t pos;
  std::size_t end;

  std::size_t left() const { return end - pos; }
  uint8_t at(std::size_t i) const { return msg[pos + i]; }
};

Error TakeBytes(Cursor* c, std::size_t n, std::vector<uint8_t>* out) {
  if (n > c->left()) return TooSmall();
  out->insert(out->end(), c->msg.begin() + c->pos, c->msg.begin() + c->pos + n);
  c->pos += n;
  return Error();
}

Error TakeInt(Cursor* c, std::size_t octets, std::vector<uint8_t>* out) {
  if (octets > c->left()) {
    return Error("dns: overflow unpacking uint" + std::to_string(octets * 8));
  }
  return TakeBytes(c, octets, out);
}

// An octet giving a length, then that many octets.
Error TakeCounted8(Cursor* c, std::vector<uint8_t>* out) {
  if (c->left() < 1) return TooSmall();
  return TakeBytes(c, 1 + c->at(0), out);
}

// A 16-bit length, then that many octets.
Error TakeCounted16(Cursor* c, std::vector<uint8_t>* out) {
  if (Error e = TakeInt(c, 2, out)) return e;
  std::size_t length = c->msg[c->pos - 2] << 8 | c->msg[c->pos - 1];
  return TakeBytes(c, length, out);
}

// A name whose compression pointers may lead anywhere before the end of the
// RDATA, while its own octets lie inside the RDATA.
Error TakeName(Cursor* c, std::vector<uint8_t>* out) {
  std::size_t pos = c->pos;
  std::string text;
  std::vector<uint8_t> wire;
  if (Error e = ReadName(c->msg.first(c->end), &pos, &text, &wire)) return e;
  c->pos = pos;
  out->insert(out->end(), wire.begin(), wire.end());
  return Error();
}

Error TakeRest(Cursor* c, std::vector<uint8_t>* out) {
  return TakeBytes(c, c->left(), out);
}

// The gateway or relay of IPSECKEY and AMTRELAY: nothing, an IPv4 or IPv6
// address or a name. The data of an unknown type cannot be measured and
// takes the rest of the RDATA.
Error TakeGateway(int type, Cursor* c, std::vector<uint8_t>* out) {
  switch (type) {
    case 0:
      return Error();
    case 1:
      return TakeBytes(c, 4, out);
    case 2:
      return TakeBytes(c, 16, out);
    case 3:
      return TakeName(c, out);
    default:
      return TakeRest(c, out);
  }
}

// Reads one field at the cursor and appends it to `out` with its names
// uncompressed. `before` holds the fields of this RDATA already read.
Error TakeField(Kind kind, Cursor* c, std::span<const uint8_t> before,
                std::vector<uint8_t>* out) {
  switch (kind) {
    case kEnd:
      return Error();
    case kName:
      return TakeName(c, out);
    case kNames:
      while (c->left() > 0) {
        if (Error e = TakeName(c, out)) return e;
      }
      return Error();
    case kU8:
    case kCertAlgorithm:
    case kAmtType:
      return TakeInt(c, 1, out);
    case kU16:
    case kTypeCovered:
    case kCertType:
      return TakeInt(c, 2, out);
    case kU32:
    case kTime:
      return TakeInt(c, 4, out);
    case kU48:
      return TakeInt(c, 6, out);
    case kIPv4:
      return TakeBytes(c, 4, out);
    case kIPv6:
      return TakeBytes(c, 16, out);
    case kEui48:
      return TakeBytes(c, 6, out);
    case kEui64:
    case kLocator64:
      return TakeBytes(c, 8, out);
    case kOptString:
      if (c->left() == 0) return Error();
      return TakeCounted8(c, out);
    case kString:
    case kCaaTag:
    case kSalt:
    case kHashedOwner:
      return TakeCounted8(c, out);
    case kStrings:
      while (c->left() > 0) {
        if (Error e = TakeCounted8(c, out)) return e;
      }
      return Error();
    case kBlob16:
    case kBlob16Bare:
      return TakeCounted16(c, out);
    case kLoc:
      // Only version 0 has a known size.
      if (c->left() > 0 && c->at(0) == 0) return TakeBytes(c, 16, out);
      return TakeRest(c, out);
    case kIpsecGateway: {
      int type = before.size() > 1 ? before[1] : -1;
      return TakeGateway(type, c, out);
    }
    case kAmtRelay: {
      int type = before.size() > 1 ? before[1] & 0x7F : -1;
      return TakeGateway(type, c, out);
    }
    case kHipKeys: {
      if (Error e = TakeInt(c, 1, out)) return e;
      std::size_t hit_length = c->msg[c->pos - 1];
      if (Error e = TakeInt(c, 1, out)) return e;
      if (Error e = TakeInt(c, 2, out)) return e;
      std::size_t key_length = c->msg[c->pos - 2] << 8 | c->msg[c->pos - 1];
      return TakeBytes(c, hit_length + key_length, out);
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
      return TakeRest(c, out);
  }
  return Error();
}

uint64_t Number(std::span<const uint8_t> f) {
  uint64_t v = 0;
  for (uint8_t c : f) v = v << 8 | c;
  return v;
}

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
  std::time_t t = seconds;
  std::tm tm;
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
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
  std::size_t i = 0;
  while (i < f.size()) {
    if (i + 4 > f.size()) return false;
    std::size_t length = f[i + 2] << 8 | f[i + 3];
    if (i + 4 + length > f.size()) return false;
    if (i > 0) out->push_back(' ');
    out->append(std::to_string(f[i] << 8 | f[i + 1]) + ":");
    AppendHex(f.subspan(i + 4, length), false, out);
    i += 4 + length;
  }
  return true;
}

bool AppendHip(std::span<const uint8_t> f, std::string* out) {
  std::size_t hit_length = f[0];
  std::size_t key_length = f[2] << 8 | f[3];
  if (hit_length == 0 || key_length == 0) return false;
  out->append(std::to_string(f[1]) + " ");
  AppendHex(f.subspan(4, hit_length), false, out);
  out->push_back(' ');
  AppendBase64(f.subspan(4 + hit_length), out);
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
      for (std::size_t i = 0; i < f.size(); i += 1 + f[i]) {
        if (i > 0) out->push_back(' ');
        AppendQuoted(f.subspan(i + 1, f[i]), out);
      }
      return true;
    case kCaaTag:
      if (f.size() < 2) return false;
      for (uint8_t c : f.subspan(1)) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                     (c >= 'a' && c <= 'z');
        if (!alnum) return false;
        out->push_back(static_cast<char>(c));
      }
      return true;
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
      if (f.size() == 1) {
        out->push_back('-');
      } else {
        AppendHex(f.subspan(1), true, out);
      }
      return true;
    case kHashedOwner:
      if (f.size() < 2) return false;
      AppendBase32Hex(f.subspan(1), out);
      return true;
    case kBlob16:
      out->append(std::to_string(f.size() - 2));
      if (f.size() > 2) {
        out->push_back(' ');
        AppendBase64(f.subspan(2), out);
      }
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
  std::string text;
  Cursor c{rdata, 0, rdata.size()};
  for (const FieldDecl& field : decl.fields) {
    if (field.kind == kEnd) break;
    std::size_t start = c.pos;
    std::vector<uint8_t> wire;
    if (TakeField(field.kind, &c, rdata.first(start), &wire)) {
      return std::nullopt;
    }
    // Stored names are never compressed: a pointer here is bad data.
    if (wire.size() != c.pos - start) return std::nullopt;
    std::string piece;
    if (!FieldText(field.kind, wire, rdata.first(start), &piece)) {
      return std::nullopt;
    }
    if (piece.empty()) continue;  // an empty optional field
    if (!text.empty()) text.push_back(' ');
    text += piece;
  }
  if (c.pos != c.end) return std::nullopt;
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
    return Error("dns: overflowing header size");
  }
  Cursor c{msg, offset, offset + rdlength};
  const TypeDecl* decl = FindTypeDecl(type);
  if (decl == nullptr || rdlength == 0) return TakeRest(&c, out);
  std::size_t start = out->size();
  for (const FieldDecl& field : decl->fields) {
    if (field.kind == kEnd) break;
    std::span<const uint8_t> before(out->data() + start, out->size() - start);
    if (Error e = TakeField(field.kind, &c, before, out)) {
      out->resize(start);
      return e.Prefixed(std::string(TypeMnemonic(type)) + " " +
                        std::string(field.name) + ": ");
    }
  }
  if (c.pos != c.end) {
    out->resize(start);
    return Error("dns: bad rdlength");
  }
  return Error();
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
