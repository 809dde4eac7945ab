/*
 * Holds the table that says which fields the data of each declared record type consists of, in
 * wire order, and finds entries in it by type number. The list is written once as a macro and
 * expanded into a constant array, and a static assertion rejects any order that the search could
 * not handle. FindTypeDecl runs a binary search over that array, while AllTypeDecls exposes the
 * whole of it. Both hand out views of the same constant data, so no set-up call is needed and
 * callers own nothing they receive.
 */
#include "dns/rdata_fields.h"

#include <algorithm>

namespace zorvik::dns {
namespace {

using enum Kind;

// One line per type: X(mnemonic, number, fields...), by number.
#define ZORVIK_RDATA_TYPES(X)                                                 \
  X(A, 1, {kIPv4, "address"})                                                 \
  X(NS, 2, {kName, "host"})                                                   \
  X(MD, 3, {kName, "host"})                                                   \
  X(MF, 4, {kName, "host"})                                                   \
  X(CNAME, 5, {kName, "target"})                                              \
  X(SOA, 6, {kName, "mname"}, {kName, "rname"}, {kU32, "serial"},             \
    {kU32, "refresh"}, {kU32, "retry"}, {kU32, "expire"}, {kU32, "minimum"})  \
  X(MB, 7, {kName, "host"})                                                   \
  X(MG, 8, {kName, "mailbox"})                                                \
  X(MR, 9, {kName, "mailbox"})                                                \
  X(PTR, 12, {kName, "target"})                                               \
  X(HINFO, 13, {kString, "cpu"}, {kString, "os"})                             \
  X(MINFO, 14, {kName, "rmailbx"}, {kName, "emailbx"})                        \
  X(MX, 15, {kU16, "preference"}, {kName, "exchange"})                        \
  X(TXT, 16, {kStrings, "text"})                                              \
  X(RP, 17, {kName, "mbox"}, {kName, "txt"})                                  \
  X(AFSDB, 18, {kU16, "subtype"}, {kName, "hostname"})                        \
  X(X25, 19, {kString, "address"})                                            \
  X(ISDN, 20, {kString, "address"}, {kOptString, "subaddress"})               \
  X(RT, 21, {kU16, "preference"}, {kName, "host"})                            \
  X(NSAP_PTR, 23, {kName, "target"})                                          \
  X(SIG, 24, {kTypeCovered, "type covered"}, {kU8, "algorithm"},              \
    {kU8, "labels"}, {kU32, "original ttl"}, {kTime, "expiration"},           \
    {kTime, "inception"}, {kU16, "key tag"}, {kName, "signer"},               \
    {kBase64, "signature"})                                                   \
  X(KEY, 25, {kU16, "flags"}, {kU8, "protocol"}, {kU8, "algorithm"},          \
    {kBase64, "key"})                                                         \
  X(PX, 26, {kU16, "preference"}, {kName, "map822"}, {kName, "mapx400"})      \
  X(GPOS, 27, {kString, "longitude"}, {kString, "latitude"},                  \
    {kString, "altitude"})                                                    \
  X(AAAA, 28, {kIPv6, "address"})                                             \
  X(LOC, 29, {kLoc, "location"})                                              \
  X(NXT, 30, {kName, "next"}, {kNxtBitmap, "types"})                          \
  X(EID, 31, {kHex, "endpoint"})                                              \
  X(NIMLOC, 32, {kHex, "locator"})                                            \
  X(SRV, 33, {kU16, "priority"}, {kU16, "weight"}, {kU16, "port"},            \
    {kName, "target"})                                                        \
  X(ATMA, 34, {kAtma, "address"})                                             \
  X(NAPTR, 35, {kU16, "order"}, {kU16, "preference"}, {kString, "flags"},     \
    {kString, "services"}, {kString, "regexp"}, {kName, "replacement"})       \
  X(KX, 36, {kU16, "preference"}, {kName, "exchanger"})                       \
  X(CERT, 37, {kCertType, "type"}, {kU16, "key tag"},                         \
    {kCertAlgorithm, "algorithm"}, {kBase64, "certificate"})                  \
  X(DNAME, 39, {kName, "target"})                                             \
  X(OPT, 41, {kOptions, "options"})                                           \
  X(APL, 42, {kApl, "items"})                                                 \
  X(DS, 43, {kU16, "key tag"}, {kU8, "algorithm"}, {kU8, "digest type"},      \
    {kHexUpper, "digest"})                                                    \
  X(SSHFP, 44, {kU8, "algorithm"}, {kU8, "type"}, {kHexUpper, "fingerprint"}) \
  X(IPSECKEY, 45, {kU8, "precedence"}, {kU8, "gateway type"},                 \
    {kU8, "algorithm"}, {kIpsecGateway, "gateway"}, {kBase64, "key"})         \
  X(RRSIG, 46, {kTypeCovered, "type covered"}, {kU8, "algorithm"},            \
    {kU8, "labels"}, {kU32, "original ttl"}, {kTime, "expiration"},           \
    {kTime, "inception"}, {kU16, "key tag"}, {kName, "signer"},               \
    {kBase64, "signature"})                                                   \
  X(NSEC, 47, {kName, "next"}, {kTypeBitmap, "types"})                        \
  X(DNSKEY, 48, {kU16, "flags"}, {kU8, "protocol"}, {kU8, "algorithm"},       \
    {kBase64, "key"})                                                         \
  X(DHCID, 49, {kBase64, "digest"})                                           \
  X(NSEC3, 50, {kU8, "hash"}, {kU8, "flags"}, {kU16, "iterations"},           \
    {kSalt, "salt"}, {kHashedOwner, "next"}, {kTypeBitmap, "types"})          \
  X(NSEC3PARAM, 51, {kU8, "hash"}, {kU8, "flags"}, {kU16, "iterations"},      \
    {kSalt, "salt"})                                                          \
  X(TLSA, 52, {kU8, "usage"}, {kU8, "selector"}, {kU8, "matching type"},      \
    {kHexUpper, "data"})                                                      \
  X(SMIMEA, 53, {kU8, "usage"}, {kU8, "selector"}, {kU8, "matching type"},    \
    {kHexUpper, "data"})                                                      \
  X(HIP, 55, {kHipKeys, "keys"}, {kNames, "servers"})                         \
  X(NINFO, 56, {kStrings, "text"})                                            \
  X(RKEY, 57, {kU16, "flags"}, {kU8, "protocol"}, {kU8, "algorithm"},         \
    {kBase64, "key"})                                                         \
  X(TALINK, 58, {kName, "previous"}, {kName, "next"})                         \
  X(CDS, 59, {kU16, "key tag"}, {kU8, "algorithm"}, {kU8, "digest type"},     \
    {kHexUpper, "digest"})                                                    \
  X(CDNSKEY, 60, {kU16, "flags"}, {kU8, "protocol"}, {kU8, "algorithm"},      \
    {kBase64, "key"})                                                         \
  X(OPENPGPKEY, 61, {kBase64, "key"})                                         \
  X(CSYNC, 62, {kU32, "serial"}, {kU16, "flags"}, {kTypeBitmap, "types"})     \
  X(ZONEMD, 63, {kU32, "serial"}, {kU8, "scheme"}, {kU8, "hash"},             \
    {kHex, "digest"})                                                         \
  X(SVCB, 64, {kU16, "priority"}, {kName, "target"}, {kSvcParams, "params"})  \
  X(HTTPS, 65, {kU16, "priority"}, {kName, "target"}, {kSvcParams, "params"}) \
  X(SPF, 99, {kStrings, "text"})                                              \
  X(UINFO, 100, {kString, "info"})                                            \
  X(UID, 101, {kU32, "uid"})                                                  \
  X(GID, 102, {kU32, "gid"})                                                  \
  X(NID, 104, {kU16, "preference"}, {kLocator64, "node id"})                  \
  X(L32, 105, {kU16, "preference"}, {kIPv4, "locator"})                       \
  X(L64, 106, {kU16, "preference"}, {kLocator64, "locator"})                  \
  X(LP, 107, {kU16, "preference"}, {kName, "fqdn"})                           \
  X(EUI48, 108, {kEui48, "address"})                                          \
  X(EUI64, 109, {kEui64, "address"})                                          \
  X(TKEY, 249, {kName, "algorithm"}, {kU32, "inception"},                     \
    {kU32, "expiration"}, {kU16, "mode"}, {kU16, "error"},                    \
    {kBlob16Bare, "key"}, {kBlob16Bare, "other"})                             \
  X(TSIG, 250, {kName, "algorithm"}, {kU48, "time signed"}, {kU16, "fudge"},  \
    {kBlob16, "mac"}, {kU16, "original id"}, {kU16, "error"},                 \
    {kBlob16, "other"})                                                       \
  X(URI, 256, {kU16, "priority"}, {kU16, "weight"}, {kQuotedRest, "target"})  \
  X(CAA, 257, {kU8, "flags"}, {kCaaTag, "tag"}, {kQuotedRest, "value"})       \
  X(AVC, 258, {kStrings, "text"})                                             \
  X(AMTRELAY, 260, {kU8, "precedence"}, {kAmtType, "type"},                   \
    {kAmtRelay, "relay"})                                                     \
  X(RESINFO, 261, {kStrings, "text"})                                         \
  X(TA, 32768, {kU16, "key tag"}, {kU8, "algorithm"}, {kU8, "digest type"},   \
    {kHexUpper, "digest"})                                                    \
  X(DLV, 32769, {kU16, "key tag"}, {kU8, "algorithm"}, {kU8, "digest type"},  \
    {kHexUpper, "digest"})

// Each line of the list becomes one initialiser of number and fields. The mnemonic is dropped,
// which is why NSAP_PTR can be spelt as a plain token although its text form has a hyphen. The
// preprocessor also splits arguments at commas inside braces, and __VA_ARGS__ joins them again:
// the MX line yields {15, {{{kU16, "preference"}, {kName, "exchange"}}}}. SIG and RRSIG list nine
// fields, the value of kMaxFields, so a type with more needs that constant raised first. The field
// names given here end up in the error texts.
constexpr TypeDecl kTypeDecls[] = {
#define ZORVIK_DECLARE(mnemonic, number, ...) {number, {{__VA_ARGS__}}},
    ZORVIK_RDATA_TYPES(ZORVIK_DECLARE)
#undef ZORVIK_DECLARE
};

// Tells whether the type numbers rise strictly from one declaration to the next. Being constexpr,
// it can run over the table during compilation, so a misplaced line breaks the build instead of
// making a lookup miss its entry at run time.
constexpr bool Ascending() {
  // Starts at 1 because each entry is compared with the one before it.
  for (std::size_t i = 1; i < std::size(kTypeDecls); ++i) {
    // Equal numbers fail too: with two entries for 64 the search would stop at the first and the
    // second would have no effect. Gaps are fine, so 20 followed by 23 passes.
    if (kTypeDecls[i - 1].type >= kTypeDecls[i].type) return false;
  }
  return true;
}
// A new type therefore goes in by its number, not at the end of the list: 103, for example, would
// belong between GID (102) and NID (104).
static_assert(Ascending(), "declarations must be sorted by type number");

}  // namespace

// Returns the declaration of `type`, or nullptr when the table has none, which callers have to
// check before reading the fields. The result points into the constant table, so it stays valid
// for the life of the program and must not be freed.
const TypeDecl* FindTypeDecl(uint16_t type) {
  // Finds the first entry whose number is not below `type`. For 15 that is MX itself, for 11 it is
  // PTR with number 12, and for 65535 the search runs past DLV to the end. The comparison takes an
  // entry and a bare number, so no dummy declaration has to be built as the key.
  auto it = std::lower_bound(
      std::begin(kTypeDecls), std::end(kTypeDecls), type,
      [](const TypeDecl& d, uint16_t t) { return d.type < t; });
  // The end test must come first, as there is no entry to read there. The number is then compared
  // because a search for a missing type stops at its next larger neighbour: without this, 11 would
  // be decoded with the single name field of PTR.
  if (it == std::end(kTypeDecls) || it->type != type) return nullptr;
  return &*it;
}

// Gives the table in ascending order of type number, as a view that stays valid for the life of
// the program. Types without a field layout, such as 10, do not appear, so it is no substitute for
// a list of the known mnemonics.
std::span<const TypeDecl> AllTypeDecls() { return kTypeDecls; }

}  // namespace zorvik::dns
