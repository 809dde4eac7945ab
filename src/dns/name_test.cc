#include "dns/name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/dns_builders.h"

namespace zorvik::dns {
namespace {

using testing::Hex;
using testing::ToHex;

TEST(NameTest, LabelTextEscapes) {
  struct Case {
    const char* label_hex;
    const char* want;
  };
  const Case cases[] = {
      {"616263", "abc"},
      {"412d5f2a2f24", "A-_*/$"},  // unchanged printable octets
      {"2e", "\\."},
      {"20", "\\ "},
      {"22", "\\\""},
      {"27", "\\'"},
      {"28", "\\("},
      {"29", "\\)"},
      {"3b", "\\;"},
      {"40", "\\@"},
      {"5c", "\\\\"},
      {"00", "\\000"},
      {"1f", "\\031"},
      {"7e", "~"},
      {"7f", "\\127"},
      {"ff", "\\255"},
      {"09 61 0a", "\\009a\\010"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> label = Hex(c.label_hex);
    std::string out = "x.";
    AppendLabelText(label, &out);
    EXPECT_EQ(out, std::string("x.") + c.want) << c.label_hex;
  }
}

TEST(NameTest, ReadNameSucceeds) {
  struct Case {
    const char* what;
    const char* msg_hex;
    std::size_t start;
    const char* want_text;
    std::size_t want_offset;
    const char* want_wire;
  };
  const Case cases[] = {
      {"root", "00", 0, ".", 1, "00"},
      {"plain", "01 61 02 6263 00 ff", 0, "a.bc.", 6, "0161026263 00"},
      {"pointer ends the name at two octets", "01 61 00 | 01 62 c0 00 ee", 3,
       "b.a.", 7, "0162 0161 00"},
      {"chained pointers", "01 61 00 | c0 00 | 01 62 c0 03", 5, "b.a.", 9,
       "0162 0161 00"},
      {"forward pointer", "c0 02 01 7a 00", 0, "z.", 2, "017a 00"},
      {"escapes", "03 612e20 01 ff 00", 0, "a\\.\\ .\\255.", 7,
       "03612e20 01ff 00"},
      {"letter case kept", "03 416243 00", 0, "AbC.", 5, "03416243 00"},
  };
  for (const Case& c : cases) {
    std::string hex = c.msg_hex;
    std::erase(hex, '|');
    std::vector<uint8_t> msg = Hex(hex);
    std::size_t offset = c.start;
    std::string text;
    std::vector<uint8_t> wire;
    ASSERT_EQ(ReadName(msg, &offset, &text, &wire).message(), "") << c.what;
    EXPECT_EQ(text, c.want_text) << c.what;
    EXPECT_EQ(offset, c.want_offset) << c.what;
    EXPECT_EQ(ToHex(wire), ToHex(Hex(c.want_wire))) << c.what;
  }
}

// Exactly 255 octets is allowed; 256 is not.
TEST(NameTest, ReadNameLengthLimit) {
  auto name = [](int last_label) {
    std::vector<uint8_t> msg;
    for (int i = 0; i < 3; ++i) {
      msg.push_back(63);
      msg.insert(msg.end(), 63, 'a');
    }
    msg.push_back(static_cast<uint8_t>(last_label));
    msg.insert(msg.end(), last_label, 'b');
    msg.push_back(0);
    return msg;
  };
  std::vector<uint8_t> ok = name(61);
  ASSERT_EQ(ok.size(), 255u);
  std::size_t offset = 0;
  std::string text;
  EXPECT_EQ(ReadName(ok, &offset, &text, nullptr).message(), "");
  EXPECT_EQ(offset, 255u);
  EXPECT_EQ(NameWireLength(text), 255u);

  std::vector<uint8_t> too_long = name(62);
  offset = 0;
  EXPECT_EQ(ReadName(too_long, &offset, &text, nullptr).message(),
            "dns: domain name exceeded 255 wire-format octets");
}

TEST(NameTest, ReadNameErrors) {
  struct Case {
    const char* msg_hex;
    const char* want;
  };
  const Case cases[] = {
      {"", "dns: buffer size too small"},
      {"01", "dns: buffer size too small"},
      {"02 61", "dns: buffer size too small"},
      {"01 61", "dns: buffer size too small"},  // no root octet
      {"c0", "dns: buffer size too small"},
      {"c0 05", "dns: buffer size too small"},  // points past the end
      {"40", "dns: bad rdata"},
      {"81 61 00", "dns: bad rdata"},
      // A loop through a label: the limit that comes first wins.
      {"01 61 c0 00", "dns: too many compression pointers"},
      {"03 616263 c0 00", "dns: domain name exceeded 255 wire-format octets"},
      {"c0 00", "dns: too many compression pointers"},
      {"c0 02 c0 00", "dns: too many compression pointers"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> msg = Hex(c.msg_hex);
    std::size_t offset = 0;
    std::string text = "kept";
    EXPECT_EQ(ReadName(msg, &offset, &text, nullptr).message(), c.want)
        << c.msg_hex;
    EXPECT_EQ(offset, 0u) << c.msg_hex;
    EXPECT_EQ(text, "kept") << c.msg_hex;
  }
}

TEST(NameTest, AppendWireName) {
  struct Case {
    const char* text;
    const char* want_hex;  // or the error text when want_error
    bool want_error;
  };
  const std::string l63(63, 'a');
  const std::string l64(64, 'a');
  const Case cases[] = {
      {"", "", false},
      {".", "00", false},
      {"a.b.", "0161 0162 00", false},
      {"a.b", "0161 0162 00", false},
      {"a\\.b.", "03612e62 00", false},
      {"\\000\\255\\ x.", "0400ff2078 00", false},
      {"a..b.", "dns: empty label in name \"a..b.\"", true},
      {".a.", "dns: empty label in name \".a.\"", true},
      {"a\\", "dns: bad escape in name \"a\\\"", true},
      {"a\\25", "dns: bad escape in name \"a\\25\"", true},
      {"a\\256", "dns: bad escape in name \"a\\256\"", true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out = {0xEE};
    Error e = AppendWireName(c.text, &out);
    if (c.want_error) {
      EXPECT_EQ(e.message(), c.want_hex) << c.text;
      EXPECT_EQ(ToHex(out), "ee") << c.text;
    } else {
      EXPECT_EQ(e.message(), "") << c.text;
      EXPECT_EQ(ToHex(out), "ee" + ToHex(Hex(c.want_hex))) << c.text;
    }
  }
  std::vector<uint8_t> out;
  EXPECT_EQ(AppendWireName(l63 + ".", &out).message(), "");
  EXPECT_EQ(out.size(), 65u);
  EXPECT_EQ(AppendWireName(l64 + ".", &out).message(),
            "dns: label longer than 63 octets in \"" + l64 + ".\"");
  std::string n256 = l63 + "." + l63 + "." + l63 + "." + std::string(62, 'b');
  EXPECT_EQ(AppendWireName(n256, &out).message(),
            "dns: domain name exceeded 255 wire-format octets");
  EXPECT_EQ(out.size(), 65u);
}

TEST(NameTest, NameWireLength) {
  struct Case {
    const char* text;
    std::size_t want;
  };
  const Case cases[] = {
      {".", 1},       {"", 1},       {"a.", 3},          {"a", 3},
      {"ab.cde.", 8}, {"a\\.b.", 5}, {"\\255\\000.", 4}, {"x\\\\y.", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameWireLength(c.text), c.want) << c.text;
    if (*c.text == '\0') continue;
    std::vector<uint8_t> wire;
    ASSERT_EQ(AppendWireName(c.text, &wire).message(), "") << c.text;
    EXPECT_EQ(wire.size(), c.want) << c.text;
  }
}

TEST(NameTest, CanonicalName) {
  struct Case {
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"WWW.Example.ZZ", "www.example.zz."},
      {"www.example.zz.", "www.example.zz."},
      {"AzAZ[`{.", "azaz[`{."},  // only A-Z, not their ASCII neighbours
      {"", "."},
      {".", "."},
      // A final escaped dot is part of the last label.
      {"A\\.", "a\\.."},
      {"A\\\\.", "a\\\\."},
      {"a\\\\\\.", "a\\\\\\.."},
      // Escapes are decoded, then letters fold, and the labels are written
      // back as a decoded name is: specials escaped, others not.
      {"\\065\\.B.", "a\\.b."},
      {"\\120\\y.z", "xy.z."},
      {"a@b(c).", "a\\@b\\(c\\)."},
      // Octets outside ASCII are never folded; they are written as \DDD.
      {"\xC3\x89T\\065", "\\195\\137ta."},
      {"\xCE\x91.GR.", "\\206\\145.gr."},
      // A name that does not encode keeps its text, folded.
      {"A..B", "a..b."},
      {"X\\9Y.", "x\\9y."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanonicalName(c.name), c.want) << c.name;
    EXPECT_EQ(CanonicalName(c.want), c.want) << c.name;
  }
}

// A name decoded from wire form and then made canonical reads as the same
// wire form with its ASCII letters lower-cased: octets that are escaped in
// presentation text (outside 32..126, specials) are never touched.
TEST(NameTest, CanonicalNameOfDecodedNamesFoldsOnlyAsciiLetters) {
  const char* const wires[] = {
      "03 575757 07 4578616d706c65 02 5a5a 00",  // WWW.Example.ZZ.
      "02 c389 01 2e 02 415a 00",                // \195\137.\..AZ.
      "04 5c404128 03 7f8041 00",                // \\@A\(.\127\128A.
      "00",
  };
  for (const char* hex : wires) {
    std::vector<uint8_t> wire = Hex(hex);
    std::vector<uint8_t> lower = wire;
    for (uint8_t& octet : lower) {
      if (octet >= 'A' && octet <= 'Z')
        octet = static_cast<uint8_t>(octet - 'A' + 'a');
    }
    std::string text, lower_text;
    std::size_t offset = 0;
    ASSERT_TRUE(ReadName(wire, &offset, &text, nullptr).ok()) << hex;
    offset = 0;
    ASSERT_TRUE(ReadName(lower, &offset, &lower_text, nullptr).ok()) << hex;
    EXPECT_EQ(CanonicalName(text), lower_text) << hex;
  }
}

TEST(NameTest, NameEqualComparesDecodedLabelsFoldingAsciiLetters) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Example.COM", "example.com.", true},
      {"example.com.", "example.com.", true},
      {"", ".", true},
      {"", "", true},
      {"a.example.", "b.example.", false},
      {"example.com", "example.co", false},
      // A name ending in an escaped dot gets a further dot.
      {"a\\.", "a", false},
      {"a\\.", "a\\..", true},
      // After two backslashes the dot is a real final dot.
      {"a\\\\.", "a\\\\", true},
      {"a\\\\\\.", "a\\\\\\..", true},
      // Escapes are decoded before letters fold.
      {"\\065.", "a.", true},
      {"\\065\\066.", "Ab.", true},
      {"a\\.b.", "a.b.", false},
      {"\\065.", "\\065", true},
      {"\\.", ".", false},
      // Only ASCII letters fold (RFC 4343): other octets, UTF-8 or not, and
      // the escapes the decoder writes for them, compare as they are.
      {"\xC3\x89"
       "cole.fr",
       "\xC3\xA9"
       "cole.fr.",
       false},
      {"\xC3\x89"
       "COLE.fr",
       "\xC3\x89"
       "cole.FR.",
       true},
      {"\\195\\137cole.fr.", "\\195\\169cole.fr.", false},
      {"\\195\\137COLE.fr.", "\\195\\137cole.fr", true},
      {"\\195\\137cole.fr.",
       "\xC3\x89"
       "COLE.fr",
       true},
      {"\xCE\x91.gr", "\xCE\xB1.gr", false},
      {"\xD0\x9F\xD0\xA0.", "\xD0\xBF\xD1\x80.", false},
      {"\xC3\x89", "e", false},
      {"\xFF.", "\xFF", true},
      {"\xC3.", "\xC3\x89.", false},
      // Names that do not encode compare by their folded text.
      {"a..B", "A..b.", true},
      {"a..b.", "a.b.", false},
      {"\\9.", "\\9", true},
      {"\\9.", "\\009.", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameEqual(c.a, c.b), c.equal)
        << '"' << c.a << "\" \"" << c.b << '"';
    EXPECT_EQ(NameEqual(c.b, c.a), c.equal)
        << '"' << c.b << "\" \"" << c.a << '"';
  }
}

TEST(NameTest, IsAtOrBelowComparesWholeDecodedLabels) {
  struct Case {
    std::string name, zone;
    bool want;
  };
  const Case cases[] = {
      {"www.shop.test.", "test.", true},
      {"www.shop.test.", "Shop.TEST.", true},
      {"WWW.SHOP.TEST", "shop.test.", true},
      {"www.shop.test.", "www.shop.test", true},
      {"www.shop.test.", ".", true},
      {"www.shop.test.", "", true},
      {".", ".", true},
      {"www.shop.test.", "hop.test.", false},
      {"www.badshop.test.", "shop.test.", false},
      {"test.", "shop.test.", false},
      {".", "test.", false},
      {"www.shop.test.", "example.", false},
      // An escaped dot is part of its label.
      {"a\\.shop.test.", "shop.test.", false},
      {"a\\.shop.test.", "test.", true},
      {"a\\.shop.test.", "\\.shop.test.", false},
      {"x.a\\.shop.test.", "a\\.shop.test.", true},
      {"a\\.example.", "example.", false},
      {"a\\.example.", "a.example.", false},
      // An escaped backslash is not: the dot after it separates.
      {"a\\\\.example.", "example.", true},
      // Escapes are decoded before labels compare.
      {"\\065.example.", "a.example.", true},
      {"x.\\065.example.", "A.example.", true},
      {"x.a.example.", "\\065.example.", true},
      {"x.a.\\101xample.", "EXAMPLE.", true},
      {"\\046example.", "example.", false},
      {"a\\046example.", "example.", false},
      {"\\195\\137cole.fr.",
       "\xC3\x89"
       "COLE.FR.",
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAtOrBelow(c.name, c.zone), c.want) << c.name << " " << c.zone;
  }
}

TEST(NameTest, FinalAndSeparatingDots) {
  struct Case {
    std::string name;
    bool fully_qualified;
    std::vector<std::size_t> separating;  // positions of separating dots
  };
  const Case cases[] = {
      {"", false, {}},
      {".", true, {}},
      {"a.b.", true, {1}},
      {"a.b", false, {1}},
      {"a\\.b.", true, {}},
      {"a\\\\.b\\.", false, {3}},
      {"a\\\\\\.b\\\\.", true, {}},
      {"..", true, {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFullyQualified(c.name), c.fully_qualified) << c.name;
    std::vector<std::size_t> separating;
    for (std::size_t i = 0; i < c.name.size(); ++i) {
      if (IsSeparatingDot(c.name, i)) separating.push_back(i);
    }
    EXPECT_EQ(separating, c.separating) << c.name;
  }
}

}  // namespace
}  // namespace zorvik::dns
