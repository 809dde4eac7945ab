#include "dns/types.h"

#include <algorithm>
#include <array>

namespace zorvik::dns {
namespace {

struct TypeRow {
  std::string_view mnemonic;
  uint16_t number;
};

// Sorted by number, so a number finds its row by binary search.
constexpr std::array<TypeRow, 88> kTypes = {{
    {"None", 0},        {"A", 1},         {"NS", 2},      {"MD", 3},
    {"MF", 4},          {"CNAME", 5},     {"SOA", 6},     {"MB", 7},
    {"MG", 8},          {"MR", 9},        {"NULL", 10},   {"PTR", 12},
    {"HINFO", 13},      {"MINFO", 14},    {"MX", 15},     {"TXT", 16},
    {"RP", 17},         {"AFSDB", 18},    {"X25", 19},    {"ISDN", 20},
    {"RT", 21},         {"NSAP-PTR", 23}, {"SIG", 24},    {"KEY", 25},
    {"PX", 26},         {"GPOS", 27},     {"AAAA", 28},   {"LOC", 29},
    {"NXT", 30},        {"EID", 31},      {"NIMLOC", 32}, {"SRV", 33},
    {"ATMA", 34},       {"NAPTR", 35},    {"KX", 36},     {"CERT", 37},
    {"DNAME", 39},      {"OPT", 41},      {"APL", 42},    {"DS", 43},
    {"SSHFP", 44},      {"IPSECKEY", 45}, {"RRSIG", 46},  {"NSEC", 47},
    {"DNSKEY", 48},     {"DHCID", 49},    {"NSEC3", 50},  {"NSEC3PARAM", 51},
    {"TLSA", 52},       {"SMIMEA", 53},   {"HIP", 55},    {"NINFO", 56},
    {"RKEY", 57},       {"TALINK", 58},   {"CDS", 59},    {"CDNSKEY", 60},
    {"OPENPGPKEY", 61}, {"CSYNC", 62},    {"ZONEMD", 63}, {"SVCB", 64},
    {"HTTPS", 65},      {"SPF", 99},      {"UINFO", 100}, {"UID", 101},
    {"GID", 102},       {"UNSPEC", 103},  {"NID", 104},   {"L32", 105},
    {"L64", 106},       {"LP", 107},      {"EUI48", 108}, {"EUI64", 109},
    {"NXNAME", 128},    {"TKEY", 249},    {"TSIG", 250},  {"IXFR", 251},
    {"AXFR", 252},      {"MAILB", 253},   {"MAILA", 254}, {"ANY", 255},
    {"URI", 256},       {"CAA", 257},     {"AVC", 258},   {"AMTRELAY", 260},
    {"RESINFO", 261},   {"TA", 32768},    {"DLV", 32769}, {"Reserved", 65535},
}};

static_assert(std::is_sorted(kTypes.begin(), kTypes.end(),
                             [](const TypeRow& a, const TypeRow& b) {
                               return a.number < b.number;
                             }));

struct ClassRow {
  std::string_view mnemonic;
  uint16_t number;
};

// ANY (255) is left out on purpose: it is also a type mnemonic, so class 255
// is always shown as CLASS255.
constexpr std::array<ClassRow, 5> kClasses = {{
    {"IN", 1},
    {"CS", 2},
    {"CH", 3},
    {"HS", 4},
    {"NONE", 254},
}};

}  // namespace

std::string_view TypeMnemonic(uint16_t type) {
  auto it = std::lower_bound(
      kTypes.begin(), kTypes.end(), type,
      [](const TypeRow& row, uint16_t n) { return row.number < n; });
  if (it == kTypes.end() || it->number != type) return {};
  return it->mnemonic;
}

std::optional<uint16_t> TypeFromMnemonic(std::string_view word) {
  for (const TypeRow& row : kTypes) {
    if (row.mnemonic == word) return row.number;
  }
  return std::nullopt;
}

std::string TypeText(uint16_t type) {
  std::string_view m = TypeMnemonic(type);
  if (!m.empty()) return std::string(m);
  return "TYPE" + std::to_string(type);
}

std::string ClassText(uint16_t klass) {
  for (const ClassRow& row : kClasses) {
    if (row.number == klass) return std::string(row.mnemonic);
  }
  return "CLASS" + std::to_string(klass);
}

}  // namespace zorvik::dns
