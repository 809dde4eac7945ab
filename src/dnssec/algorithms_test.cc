#include "dnssec/algorithms.h"

#include <gtest/gtest.h>

namespace zorvik::dnssec {
namespace {

TEST(AlgorithmsTest, SupportedAndNamed) {
  struct Case {
    int number;
    bool supported;
    const char* name;
  };
  const Case cases[] = {
      {0, false, "0"},
      {1, false, "RSAMD5"},
      {3, false, "DSA"},
      {5, true, "RSASHA1"},
      {6, false, "DSA-NSEC3-SHA1"},
      {7, true, "RSASHA1-NSEC3-SHA1"},
      {8, true, "RSASHA256"},
      {9, false, "9"},
      {10, true, "RSASHA512"},
      {12, false, "ECC-GOST"},
      {13, true, "ECDSAP256SHA256"},
      {14, true, "ECDSAP384SHA384"},
      {15, true, "ED25519"},
      {16, true, "ED448"},
      {17, false, "17"},
      {253, false, "PRIVATEDNS"},
  };
  for (const Case& c : cases) {
    auto n = static_cast<uint8_t>(c.number);
    EXPECT_EQ(AlgorithmSupported(n), c.supported) << c.number;
    EXPECT_EQ(AlgorithmName(n), c.name) << c.number;
  }
  for (int d = 0; d < 256; ++d) {
    EXPECT_EQ(DigestSupported(static_cast<uint8_t>(d)),
              d == 1 || d == 2 || d == 4)
        << d;
  }
}

}  // namespace
}  // namespace zorvik::dnssec
