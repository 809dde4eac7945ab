/*
 * Checks the decoder and the printable test from tables: a row holds an input and the expected
 * result, and a loop runs every row. Most of the interest lies at the limits, where one value is
 * accepted and its neighbour is not.
 */
#include "cli/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik::cli {
namespace {

TEST(Utf8, DecodesOneCharacterOrTheLongestInvalidPrefix) {
  struct Case {
    // A std::string keeps the length of the row with a NUL byte. A char pointer would end at the
    // NUL and pass on an empty input, which DecodeUtf8 cannot take because it reads the first byte
    // at once.
    std::string in;
    int32_t code_point;
    std::size_t length;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {std::string("\0z", 2), 0, 1},
      {"\x7f", 0x7f, 1},
      {"\xc3\xa9x", 0xe9, 2},
      {"\xe2\x82\xac", 0x20ac, 3},
      {"\xf0\x9f\x98\x80", 0x1f600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10ffff, 4},
      // Invalid: one byte, or the prefix that could have begun a character.
      {"\x80", -1, 1},
      {"\xc0\xaf", -1, 1},          // overlong
      {"\xc1\xbf", -1, 1},          // overlong
      {"\xe0\x80\x80", -1, 1},      // overlong
      {"\xed\xa0\x80", -1, 1},      // surrogate
      {"\xf4\x90\x80\x80", -1, 1},  // above U+10FFFF
      {"\xf5\x80", -1, 1},
      {"\xe2\x82", -1, 2},  // cut short
      {"\xe2\x82x", -1, 2},
      {"\xf0\x9f\x98", -1, 3},
      {"\xc3", -1, 1},
  };
  for (const Case& c : cases) {
    const Utf8Char got = DecodeUtf8(c.in);
    EXPECT_EQ(got.code_point, c.code_point) << c.in;
    EXPECT_EQ(got.length, c.length) << c.in;
  }
}

TEST(Utf8, PrintableByCategoryWithoutALocale) {
  struct Case {
    int32_t code_point;
    bool printable;
  };
  // Several rows are neighbours across an edge, such as 0xa0 and 0xa1 or 0x377 and 0x378, so a
  // range that is off by one shows up.
  const Case cases[] = {
      {' ', true},       {'~', true},     {0x1f, false},    {0x7f, false},
      {0x85, false},     {0xa0, false},   {0xa1, true},     {0xad, false},
      {0xe9, true},      {0x377, true},   {0x378, false},   {0x600, false},
      {0x200b, false},   {0x2028, false}, {0x20ac, true},   {0x3000, false},
      {0x65e5, true},    {0xd800, false}, {0xe000, false},  {0xfeff, false},
      {0xfffd, true},    {0x1f600, true}, {0xe0001, false}, {0xf0000, false},
      {0x10ffff, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPrintable(c.code_point), c.printable)
        << std::hex << c.code_point;
  }
}

}  // namespace
}  // namespace zorvik::cli
