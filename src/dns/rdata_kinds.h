// The field kinds of RDATA: how one field of a record type's data is laid
// out on the wire and written as text. The record-type table
// (type_table.h) lists each type's fields by these kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvik::dns {

// How one field is laid out on the wire and written as text.
enum class Kind : uint8_t {
  kEnd = 0,        // no field: ends a type's list
  kName,           // domain name, uncompressed in stored RDATA
  kNames,          // domain names up to the end (HIP rendezvous servers)
  kU8,             // decimal
  kU16,            // decimal
  kU32,            // decimal
  kU48,            // decimal (TSIG time signed)
  kTypeCovered,    // u16 written as a type mnemonic or TYPEnnn
  kTime,           // u32 seconds written as YYYYMMDDHHMMSS in UTC
  kCertType,       // u16 written as a CERT type mnemonic or decimal
  kCertAlgorithm,  // u8 written as a DNSSEC algorithm mnemonic or decimal
  kAmtType,        // u8: D bit and relay type, written as "D type"
  kIPv4,           // 4 octets, dotted decimal
  kIPv6,           // 16 octets, RFC 5952 text
  kEui48,          // 6 octets as xx-xx-xx-xx-xx-xx
  kEui64,          // 8 octets as xx-xx-xx-xx-xx-xx-xx-xx
  kLocator64,      // 8 octets as xxxx:xxxx:xxxx:xxxx
  kString,         // one character-string, quoted
  kOptString,      // one character-string if any octets are left
  kStrings,        // character-strings up to the end
  kCaaTag,         // character-string of letters and digits, unquoted
  kQuotedRest,     // the rest of the RDATA as one quoted string
  kBase64,         // the rest of the RDATA in base64
  kHex,            // the rest of the RDATA in lower-case hex
  kHexUpper,       // the rest of the RDATA in upper-case hex
  kSalt,           // u8 length and octets: upper-case hex, "-" when empty
  kHashedOwner,    // u8 length and octets: upper-case base32hex
  kBlob16,         // u16 length and octets: "len base64", or "0"
  kBlob16Bare,     // u16 length and octets: base64, nothing when empty
  kTypeBitmap,     // windowed type bitmap up to the end (NSEC, NSEC3, CSYNC)
  kNxtBitmap,      // flat type bitmap up to the end (NXT)
  kLoc,            // the whole LOC RDATA (RFC 1876)
  kApl,            // APL items up to the end (RFC 3123)
  kSvcParams,      // SVCB parameters up to the end (RFC 9460)
  kOptions,        // EDNS options up to the end, as code:hex
  kIpsecGateway,   // gateway of the type in the RDATA's 2nd octet (RFC 4025)
  kAmtRelay,       // relay of the type in the RDATA's 2nd octet (RFC 8777)
  kHipKeys,        // HIT and public key with their lengths (RFC 8005)
  kAtma,           // format octet and ATM address
};

struct FieldDecl {
  Kind kind = Kind::kEnd;
  std::string_view name;  // used in error texts: "<TYPE> <name>: ..."
};

// The most fields one type has.
inline constexpr std::size_t kMaxFields = 9;

}  // namespace zorvik::dns
