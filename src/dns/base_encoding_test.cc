#include "dns/base_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvik::dns {
namespace {

std::span<const uint8_t> Octets(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Case {
  std::string_view in;
  std::string_view base64;
  std::string_view base32hex;
  std::string_view hex;
};

// The test vectors of RFC 4648 section 10 (base32hex without padding).
TEST(BaseEncodingTest, Rfc4648Vectors) {
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {"f", "Zg==", "CO", "66"},
      {"fo", "Zm8=", "CPNG", "666f"},
      {"foo", "Zm9v", "CPNMU", "666f6f"},
      {"foob", "Zm9vYg==", "CPNMUOG", "666f6f62"},
      {"fooba", "Zm9vYmE=", "CPNMUOJ1", "666f6f6261"},
      {"foobar", "Zm9vYmFy", "CPNMUOJ1E8", "666f6f626172"},
  };
  for (const Case& c : cases) {
    std::string base64 = "<", base32 = "<", hex = "<";
    AppendBase64(Octets(c.in), &base64);
    AppendBase32Hex(Octets(c.in), &base32);
    AppendHex(Octets(c.in), false, &hex);
    EXPECT_EQ(base64, "<" + std::string(c.base64)) << c.in;
    EXPECT_EQ(base32, "<" + std::string(c.base32hex)) << c.in;
    EXPECT_EQ(hex, "<" + std::string(c.hex)) << c.in;
  }
}

TEST(BaseEncodingTest, AllOctetValues) {
  std::vector<uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  std::string lower, upper;
  AppendHex(std::span<const uint8_t>(all).subspan(250), false, &lower);
  AppendHex(std::span<const uint8_t>(all).subspan(250), true, &upper);
  EXPECT_EQ(lower, "fafbfcfdfeff");
  EXPECT_EQ(upper, "FAFBFCFDFEFF");
  std::string base64;
  AppendBase64(std::span<const uint8_t>(all).subspan(248), &base64);
  EXPECT_EQ(base64, "+Pn6+/z9/v8=");
  std::string base32;
  AppendBase32Hex(std::span<const uint8_t>(all).subspan(251), &base32);
  EXPECT_EQ(base32, "VFUFRVNV");
}

TEST(BaseEncodingTest, QuotedStrings) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {std::string_view("\x00\x1b\n\x7f\xff~ ", 7),
       "\"\\000\\027\\010\\127\\255~ \""},
      {";()@$'", "\";()@$'\""},
  };
  for (const auto& [in, want] : cases) {
    std::string out;
    AppendQuoted(Octets(in), &out);
    EXPECT_EQ(out, want);
  }
}

TEST(BaseEncodingTest, HexRoundTrip) {
  std::vector<uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  std::string text = HexText(all);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(ParseHex(text), all);
}

TEST(BaseEncodingTest, ParseHex) {
  using Octets = std::vector<uint8_t>;
  const std::vector<std::pair<std::string_view, std::optional<Octets>>> cases =
      {
          {"", Octets{}},
          {"00fF", Octets{0x00, 0xff}},
          {"c0 0c\n0001", Octets{0xc0, 0x0c, 0x00, 0x01}},
          {"a b", Octets{0xab}},  // blanks may split an octet's digits
          {"abc", std::nullopt},
          {"0g", std::nullopt},
          {"00\t01", std::nullopt},
          {"0x01", std::nullopt},
      };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(ParseHex(text), want) << text;
}

TEST(BaseEncodingTest, ParseBase64) {
  for (const Case& c :
       {Case{"f", "Zg==", "", ""}, Case{"fo", "Zm8=", "", ""},
        Case{"foobar", "Zm9v YmFy", "", ""}, Case{"", "", "", ""}}) {
    std::optional<std::vector<uint8_t>> got = ParseBase64(c.base64);
    ASSERT_TRUE(got.has_value()) << c.base64;
    EXPECT_EQ(std::string(got->begin(), got->end()), c.in) << c.base64;
  }
  std::vector<uint8_t> all;
  for (int i = 248; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(ParseBase64("+Pn6+/z9\n/v8="), all);
  for (std::string_view bad :
       {"Zg=", "Zh==", "Zg=a", "Z===", "Zg==Zg==", "Zm9v-mFy", "Zm9vYmF"}) {
    EXPECT_EQ(ParseBase64(bad), std::nullopt) << bad;
  }
}

TEST(BaseEncodingTest, EscapedWithSpecials) {
  std::string out;
  AppendEscaped(Octets(std::string_view("a.b\\x\"\x00\xc8", 8)), ".\\", &out);
  EXPECT_EQ(out, "a\\.b\\\\x\"\\000\\200");
}

}  // namespace
}  // namespace zorvik::dns
