/*
 * Pins down what `iterations` means in IteratedSha1: the rounds added after the first hash, so 0
 * still hashes once.
 */
#include "dnssec/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/base_encoding.h"

namespace zorvik::dnssec {
namespace {

TEST(CryptoTest, IteratedSha1RehashesTheDigestWithTheSalt) {
  const std::vector<uint8_t> data = {'a', 'b', 'c'};
  const std::vector<uint8_t> salt = {'x'};
  const std::optional<Sha1Digest> once = IteratedSha1(data, salt, 0);
  const std::optional<Sha1Digest> twice = IteratedSha1(data, salt, 1);
  ASSERT_TRUE(once && twice);
  // SHA-1 of "abcx", then of that digest and "x".
  EXPECT_EQ(dns::HexText(*once), "d84809b186a0d5ae1b9c1c29e43ae6d097fad592");
  // Does the second round by hand: hashing the first digest with the salt must equal one call with
  // 1 iteration.
  const std::optional<Sha1Digest> again = IteratedSha1(*once, salt, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *twice);
}

}  // namespace
}  // namespace zorvik::dnssec
