#include "dns/coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::dns {
namespace {

const std::vector<uint8_t> kData = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc};

TEST(ReaderTest, ReadsBigEndianFromTheFront) {
  Reader in(kData);
  EXPECT_EQ(in.U8(), 0x12);
  EXPECT_EQ(in.U16(), 0x3456);
  EXPECT_EQ(in.Uint(3), 0x789abcu);
  EXPECT_TRUE(in.ok());
  EXPECT_EQ(in.left(), 0u);
  EXPECT_EQ(Reader(kData, 2).U32(), 0x56789abcu);
  EXPECT_EQ(Reader(kData).Uint(6), 0x123456789abcu);
}

struct ShortRead {
  std::size_t offset;
  std::size_t octets;  // 0: Bytes(3), else Uint(octets)
  std::string_view error;
};

TEST(ReaderTest, ShortReadsName) {
  const std::vector<ShortRead> cases = {
      {6, 1, "dns: overflow unpacking uint8"},
      {5, 2, "dns: overflow unpacking uint16"},
      {3, 4, "dns: overflow unpacking uint32"},
      {1, 6, "dns: overflow unpacking uint48"},
      {4, 0, "dns: buffer size too small"},
  };
  for (const ShortRead& c : cases) {
    Reader in(kData, c.offset);
    if (c.octets == 0) {
      EXPECT_TRUE(in.Bytes(3).empty());
    } else {
      EXPECT_EQ(in.Uint(c.octets), 0u);
    }
    EXPECT_EQ(in.error().message(), c.error);
    EXPECT_EQ(in.error_offset(), c.offset);
    EXPECT_EQ(in.offset(), c.offset) << "a failed read consumes nothing";
  }
}

TEST(ReaderTest, FirstFailureSticks) {
  Reader in(kData);
  EXPECT_EQ(in.U32(), 0x12345678u);
  EXPECT_EQ(in.U32(), 0u);  // fails at offset 4
  EXPECT_EQ(in.U8(), 0u);   // would fit, but the reader has failed
  EXPECT_TRUE(in.Bytes(1).empty());
  in.Fail(Error("later"));
  EXPECT_EQ(in.error().message(), "dns: overflow unpacking uint32");
  EXPECT_EQ(in.error_offset(), 4u);
  EXPECT_EQ(in.offset(), 4u);
}

TEST(ReaderTest, BytesAndRest) {
  Reader in(kData, 1);
  auto two = in.Bytes(2);
  EXPECT_EQ(std::vector<uint8_t>(two.begin(), two.end()),
            std::vector<uint8_t>({0x34, 0x56}));
  auto rest = in.Rest();
  EXPECT_EQ(std::vector<uint8_t>(rest.begin(), rest.end()),
            std::vector<uint8_t>({0x78, 0x9a, 0xbc}));
  EXPECT_TRUE(in.Rest().empty());
  EXPECT_TRUE(in.ok());
}

TEST(WriterTest, PutsBigEndian) {
  std::vector<uint8_t> out = {0xff};
  PutU16(0x1234, &out);
  PutU32(0x56789abc, &out);
  PutUint(0x0102030405, 5, &out);
  EXPECT_EQ(out, std::vector<uint8_t>({0xff, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc,
                                       0x01, 0x02, 0x03, 0x04, 0x05}));
  SetU16(0xbeef, 1, &out);
  EXPECT_EQ(out[1], 0xbe);
  EXPECT_EQ(out[2], 0xef);
  EXPECT_EQ(Reader(out, 3).U32(), 0x56789abcu);
}

}  // namespace
}  // namespace zorvik::dns
