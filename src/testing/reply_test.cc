#include "testing/reply.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik::testing {
namespace {

TEST(ReplyTo, KeepsIdAndQuestionSetsReplyBits) {
  dns::Message query;
  query.header.id = 0x1234;
  query.header.rd = true;
  query.header.cd = true;
  query.header.tc = true;
  query.header.ra = true;
  query.question.push_back({"Example.ZZ.", dns::kTypeMX, dns::kClassIN});
  const dns::Message reply = ReplyTo(query, 3);

  dns::Header want = query.header;
  want.qr = true;
  want.aa = true;
  want.tc = false;
  want.ra = false;
  want.rcode = 3;
  EXPECT_EQ(want, reply.header);
  EXPECT_EQ(query.question, reply.question);
  EXPECT_TRUE(reply.answer.empty());
  EXPECT_TRUE(reply.authority.empty());
  EXPECT_TRUE(reply.additional.empty());
}

}  // namespace
}  // namespace zorvik::testing
