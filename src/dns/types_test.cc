#include "dns/types.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::dns {
namespace {

// The whole mnemonic table as the command line and the record text know it.
constexpr std::string_view kTable =
    "None 0, A 1, NS 2, MD 3, MF 4, CNAME 5, SOA 6, MB 7, MG 8, MR 9, NULL 10, "
    "PTR 12, HINFO 13, MINFO 14, MX 15, TXT 16, RP 17, AFSDB 18, X25 19, "
    "ISDN 20, RT 21, NSAP-PTR 23, SIG 24, KEY 25, PX 26, GPOS 27, AAAA 28, "
    "LOC 29, NXT 30, EID 31, NIMLOC 32, SRV 33, ATMA 34, NAPTR 35, KX 36, "
    "CERT 37, DNAME 39, OPT 41, APL 42, DS 43, SSHFP 44, IPSECKEY 45, "
    "RRSIG 46, NSEC 47, DNSKEY 48, DHCID 49, NSEC3 50, NSEC3PARAM 51, "
    "TLSA 52, SMIMEA 53, HIP 55, NINFO 56, RKEY 57, TALINK 58, CDS 59, "
    "CDNSKEY 60, OPENPGPKEY 61, CSYNC 62, ZONEMD 63, SVCB 64, HTTPS 65, "
    "SPF 99, UINFO 100, UID 101, GID 102, UNSPEC 103, NID 104, L32 105, "
    "L64 106, LP 107, EUI48 108, EUI64 109, NXNAME 128, TKEY 249, TSIG 250, "
    "IXFR 251, AXFR 252, MAILB 253, MAILA 254, ANY 255, URI 256, CAA 257, "
    "AVC 258, AMTRELAY 260, RESINFO 261, TA 32768, DLV 32769, "
    "Reserved 65535";

std::vector<std::pair<std::string, uint16_t>> ParseTable() {
  std::vector<std::pair<std::string, uint16_t>> rows;
  std::istringstream in{std::string(kTable)};
  std::string name, number;
  while (in >> name >> number) {
    if (number.back() == ',') number.pop_back();
    rows.emplace_back(name, static_cast<uint16_t>(std::stoul(number)));
  }
  return rows;
}

TEST(TypesTest, EveryListedRowMapsBothWays) {
  const auto rows = ParseTable();
  ASSERT_EQ(rows.size(), 88u);
  for (const auto& [name, number] : rows) {
    EXPECT_EQ(TypeMnemonic(number), name) << number;
    EXPECT_EQ(TypeFromMnemonic(name), number) << name;
    EXPECT_EQ(TypeText(number), name) << number;
  }
}

TEST(TypesTest, NumbersOutsideTheTableHaveNoMnemonic) {
  const auto rows = ParseTable();
  int with_mnemonic = 0;
  for (uint32_t n = 0; n <= 0xffff; ++n) {
    if (!TypeMnemonic(static_cast<uint16_t>(n)).empty()) ++with_mnemonic;
  }
  EXPECT_EQ(with_mnemonic, static_cast<int>(rows.size()));
}

TEST(TypesTest, TypeText) {
  const std::vector<std::pair<uint16_t, std::string>> cases = {
      {0, "None"},          {11, "TYPE11"},       {22, "TYPE22"},
      {40, "TYPE40"},       {54, "TYPE54"},       {259, "TYPE259"},
      {32767, "TYPE32767"}, {65534, "TYPE65534"}, {65535, "Reserved"},
  };
  for (const auto& [type, text] : cases) EXPECT_EQ(TypeText(type), text);
}

TEST(TypesTest, FromMnemonicIsExact) {
  const std::vector<std::string> not_mnemonics = {
      "mx",       "Mx",       "none",      "NONE", "reserved",
      "RESERVED", "TYPE1",    "A ",        " A",   "",
      "nsap-ptr", "NSAP_PTR", "TYPE65535", "IN",   "CLASS1"};
  for (const auto& word : not_mnemonics) {
    EXPECT_EQ(TypeFromMnemonic(word), std::nullopt) << '"' << word << '"';
  }
}

TEST(TypesTest, ClassText) {
  const std::vector<std::pair<uint16_t, std::string>> cases = {
      {0, "CLASS0"},
      {1, "IN"},
      {2, "CS"},
      {3, "CH"},
      {4, "HS"},
      {5, "CLASS5"},
      {253, "CLASS253"},
      {254, "NONE"},
      {255, "CLASS255"},
      {4096, "CLASS4096"},
      {65535, "CLASS65535"},
  };
  for (const auto& [klass, text] : cases) EXPECT_EQ(ClassText(klass), text);
}

}  // namespace
}  // namespace zorvik::dns
