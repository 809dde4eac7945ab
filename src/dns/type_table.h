// The record-type table: one line per record type the tool knows by name,
// in ascending order of type number. It is the only place a type is
// declared; the mnemonic lookups, the kType constants, the RDATA decoder,
// its text form, the writer's name compression and the tests all read it.
//
// Each line is X(identifier, number, compression, fields...):
//  - identifier: the mnemonic, letter case as written, with '_' standing
//    for the '-' an identifier cannot hold (NSAP_PTR is "NSAP-PTR"); it
//    also names the constant kType<identifier>;
//  - compression: kCompress when a writer may replace the names in the
//    data by pointers to earlier names (the types of RFC 1035, as RFC 3597
//    section 4 allows), otherwise kNoCompress;
//  - fields: the RDATA in wire order as {kind, name}, kinds from
//    rdata_kinds.h and names used in error texts; a type without fields
//    keeps its data opaque and shows them in the RFC 3597 generic form.
//
// A new type is one line here, one row in rdata_test.cc's kRows when it
// has fields, and its mnemonic in the type list of completion/zorvik; a
// test fails until each is there.
#pragma once

// clang-format off
#define ZORVIK_RECORD_TYPES(X)                                                \
  X(None, 0, kNoCompress)                                                     \
  X(A, 1, kNoCompress, {kIPv4, "address"})                                    \
  X(NS, 2, kCompress, {kName, "host"})                                        \
  X(MD, 3, kCompress, {kName, "host"})                                        \
  X(MF, 4, kCompress, {kName, "host"})                                        \
  X(CNAME, 5, kCompress, {kName, "target"})                                   \
  X(SOA, 6, kCompress, {kName, "mname"}, {kName, "rname"}, {kU32, "serial"},  \
    {kU32, "refresh"}, {kU32, "retry"}, {kU32, "expire"}, {kU32, "minimum"})  \
  X(MB, 7, kCompress, {kName, "host"})                                        \
  X(MG, 8, kCompress, {kName, "mailbox"})                                     \
  X(MR, 9, kCompress, {kName, "mailbox"})                                     \
  X(NULL, 10, kNoCompress)                                                    \
  X(PTR, 12, kCompress, {kName, "target"})                                    \
  X(HINFO, 13, kNoCompress, {kString, "cpu"}, {kString, "os"})                \
  X(MINFO, 14, kCompress, {kName, "rmailbx"}, {kName, "emailbx"})             \
  X(MX, 15, kCompress, {kU16, "preference"}, {kName, "exchange"})             \
  X(TXT, 16, kNoCompress, {kStrings, "text"})                                 \
  X(RP, 17, kNoCompress, {kName, "mbox"}, {kName, "txt"})                     \
  X(AFSDB, 18, kNoCompress, {kU16, "subtype"}, {kName, "hostname"})           \
  X(X25, 19, kNoCompress, {kString, "address"})                               \
  X(ISDN, 20, kNoCompress, {kString, "address"}, {kOptString, "subaddress"})  \
  X(RT, 21, kNoCompress, {kU16, "preference"}, {kName, "host"})               \
  X(NSAP_PTR, 23, kNoCompress, {kName, "target"})                             \
  X(SIG, 24, kNoCompress, {kTypeCovered, "type covered"}, {kU8, "algorithm"}, \
    {kU8, "labels"}, {kU32, "original ttl"}, {kTime, "expiration"},           \
    {kTime, "inception"}, {kU16, "key tag"}, {kName, "signer"},               \
    {kBase64, "signature"})                                                   \
  X(KEY, 25, kNoCompress, {kU16, "flags"}, {kU8, "protocol"},                 \
    {kU8, "algorithm"}, {kBase64, "key"})                                     \
  X(PX, 26, kNoCompress, {kU16, "preference"}, {kName, "map822"},             \
    {kName, "mapx400"})                                                       \
  X(GPOS, 27, kNoCompress, {kString, "longitude"}, {kString, "latitude"},     \
    {kString, "altitude"})                                                    \
  X(AAAA, 28, kNoCompress, {kIPv6, "address"})                                \
  X(LOC, 29, kNoCompress, {kLoc, "location"})                                 \
  X(NXT, 30, kNoCompress, {kName, "next"}, {kNxtBitmap, "types"})             \
  X(EID, 31, kNoCompress, {kHex, "endpoint"})                                 \
  X(NIMLOC, 32, kNoCompress, {kHex, "locator"})                               \
  X(SRV, 33, kNoCompress, {kU16, "priority"}, {kU16, "weight"},               \
    {kU16, "port"}, {kName, "target"})                                        \
  X(ATMA, 34, kNoCompress, {kAtma, "address"})                                \
  X(NAPTR, 35, kNoCompress, {kU16, "order"}, {kU16, "preference"},            \
    {kString, "flags"}, {kString, "services"}, {kString, "regexp"},           \
    {kName, "replacement"})                                                   \
  X(KX, 36, kNoCompress, {kU16, "preference"}, {kName, "exchanger"})          \
  X(CERT, 37, kNoCompress, {kCertType, "type"}, {kU16, "key tag"},            \
    {kCertAlgorithm, "algorithm"}, {kBase64, "certificate"})                  \
  X(DNAME, 39, kNoCompress, {kName, "target"})                                \
  X(OPT, 41, kNoCompress, {kOptions, "options"})                              \
  X(APL, 42, kNoCompress, {kApl, "items"})                                    \
  X(DS, 43, kNoCompress, {kU16, "key tag"}, {kU8, "algorithm"},               \
    {kU8, "digest type"}, {kHexUpper, "digest"})                              \
  X(SSHFP, 44, kNoCompress, {kU8, "algorithm"}, {kU8, "type"},                \
    {kHexUpper, "fingerprint"})                                               \
  X(IPSECKEY, 45, kNoCompress, {kU8, "precedence"}, {kU8, "gateway type"},    \
    {kU8, "algorithm"}, {kIpsecGateway, "gateway"}, {kBase64, "key"})         \
  X(RRSIG, 46, kNoCompress, {kTypeCovered, "type covered"},                   \
    {kU8, "algorithm"}, {kU8, "labels"}, {kU32, "original ttl"},              \
    {kTime, "expiration"}, {kTime, "inception"}, {kU16, "key tag"},           \
    {kName, "signer"}, {kBase64, "signature"})                                \
  X(NSEC, 47, kNoCompress, {kName, "next"}, {kTypeBitmap, "types"})           \
  X(DNSKEY, 48, kNoCompress, {kU16, "flags"}, {kU8, "protocol"},              \
    {kU8, "algorithm"}, {kBase64, "key"})                                     \
  X(DHCID, 49, kNoCompress, {kBase64, "digest"})                              \
  X(NSEC3, 50, kNoCompress, {kU8, "hash"}, {kU8, "flags"},                    \
    {kU16, "iterations"}, {kSalt, "salt"}, {kHashedOwner, "next"},            \
    {kTypeBitmap, "types"})                                                   \
  X(NSEC3PARAM, 51, kNoCompress, {kU8, "hash"}, {kU8, "flags"},               \
    {kU16, "iterations"}, {kSalt, "salt"})                                    \
  X(TLSA, 52, kNoCompress, {kU8, "usage"}, {kU8, "selector"},                 \
    {kU8, "matching type"}, {kHexUpper, "data"})                              \
  X(SMIMEA, 53, kNoCompress, {kU8, "usage"}, {kU8, "selector"},               \
    {kU8, "matching type"}, {kHexUpper, "data"})                              \
  X(HIP, 55, kNoCompress, {kHipKeys, "keys"}, {kNames, "servers"})            \
  X(NINFO, 56, kNoCompress, {kStrings, "text"})                               \
  X(RKEY, 57, kNoCompress, {kU16, "flags"}, {kU8, "protocol"},                \
    {kU8, "algorithm"}, {kBase64, "key"})                                     \
  X(TALINK, 58, kNoCompress, {kName, "previous"}, {kName, "next"})            \
  X(CDS, 59, kNoCompress, {kU16, "key tag"}, {kU8, "algorithm"},              \
    {kU8, "digest type"}, {kHexUpper, "digest"})                              \
  X(CDNSKEY, 60, kNoCompress, {kU16, "flags"}, {kU8, "protocol"},             \
    {kU8, "algorithm"}, {kBase64, "key"})                                     \
  X(OPENPGPKEY, 61, kNoCompress, {kBase64, "key"})                            \
  X(CSYNC, 62, kNoCompress, {kU32, "serial"}, {kU16, "flags"},                \
    {kTypeBitmap, "types"})                                                   \
  X(ZONEMD, 63, kNoCompress, {kU32, "serial"}, {kU8, "scheme"}, {kU8, "hash"},\
    {kHex, "digest"})                                                         \
  X(SVCB, 64, kNoCompress, {kU16, "priority"}, {kName, "target"},             \
    {kSvcParams, "params"})                                                   \
  X(HTTPS, 65, kNoCompress, {kU16, "priority"}, {kName, "target"},            \
    {kSvcParams, "params"})                                                   \
  X(SPF, 99, kNoCompress, {kStrings, "text"})                                 \
  X(UINFO, 100, kNoCompress, {kString, "info"})                               \
  X(UID, 101, kNoCompress, {kU32, "uid"})                                     \
  X(GID, 102, kNoCompress, {kU32, "gid"})                                     \
  X(UNSPEC, 103, kNoCompress)                                                 \
  X(NID, 104, kNoCompress, {kU16, "preference"}, {kLocator64, "node id"})     \
  X(L32, 105, kNoCompress, {kU16, "preference"}, {kIPv4, "locator"})          \
  X(L64, 106, kNoCompress, {kU16, "preference"}, {kLocator64, "locator"})     \
  X(LP, 107, kNoCompress, {kU16, "preference"}, {kName, "fqdn"})              \
  X(EUI48, 108, kNoCompress, {kEui48, "address"})                             \
  X(EUI64, 109, kNoCompress, {kEui64, "address"})                             \
  X(NXNAME, 128, kNoCompress)                                                 \
  X(TKEY, 249, kNoCompress, {kName, "algorithm"}, {kU32, "inception"},        \
    {kU32, "expiration"}, {kU16, "mode"}, {kU16, "error"},                    \
    {kBlob16Bare, "key"}, {kBlob16Bare, "other"})                             \
  X(TSIG, 250, kNoCompress, {kName, "algorithm"}, {kU48, "time signed"},      \
    {kU16, "fudge"}, {kBlob16, "mac"}, {kU16, "original id"}, {kU16, "error"},\
    {kBlob16, "other"})                                                       \
  X(IXFR, 251, kNoCompress)                                                   \
  X(AXFR, 252, kNoCompress)                                                   \
  X(MAILB, 253, kNoCompress)                                                  \
  X(MAILA, 254, kNoCompress)                                                  \
  X(ANY, 255, kNoCompress)                                                    \
  X(URI, 256, kNoCompress, {kU16, "priority"}, {kU16, "weight"},              \
    {kQuotedRest, "target"})                                                  \
  X(CAA, 257, kNoCompress, {kU8, "flags"}, {kCaaTag, "tag"},                  \
    {kQuotedRest, "value"})                                                   \
  X(AVC, 258, kNoCompress, {kStrings, "text"})                                \
  X(AMTRELAY, 260, kNoCompress, {kU8, "precedence"}, {kAmtType, "type"},      \
    {kAmtRelay, "relay"})                                                     \
  X(RESINFO, 261, kNoCompress, {kStrings, "text"})                            \
  X(TA, 32768, kNoCompress, {kU16, "key tag"}, {kU8, "algorithm"},            \
    {kU8, "digest type"}, {kHexUpper, "digest"})                              \
  X(DLV, 32769, kNoCompress, {kU16, "key tag"}, {kU8, "algorithm"},           \
    {kU8, "digest type"}, {kHexUpper, "digest"})                              \
  X(Reserved, 65535, kNoCompress)
// clang-format on
