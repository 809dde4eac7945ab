#include "net/reply_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/dns_builders.h"

namespace zorvik::net {
namespace {

using zorvik::testing::Packet;

constexpr uint16_t kId = 0xbeef;
constexpr uint16_t kQuery = 0x0100;  // RD
constexpr uint16_t kReply = 0x8180;  // QR RD RA
constexpr uint16_t kA = 1;
constexpr uint16_t kIN = 1;

// A header and one question, as a query or a reply writes them.
std::vector<uint8_t> Asking(uint16_t id, uint16_t flags,
                            const std::string& name, uint16_t type = kA,
                            uint16_t klass = kIN) {
  return Packet()
      .Header(id, flags, 1, 0, 0, 0)
      .Name(name)
      .U16(type)
      .U16(klass)
      .bytes();
}

TEST(ReplyMatchTest, TellsTheReplyFromEverythingElse) {
  const std::vector<uint8_t> query = Asking(kId, kQuery, "www.example.com");
  std::vector<uint8_t> with_answer = Asking(kId, kReply, "www.example.com");
  const std::vector<uint8_t> answer =
      Packet().Pointer(12).U16(kA).U16(kIN).U32(60).Raw("0004c6336407").bytes();
  with_answer.insert(with_answer.end(), answer.begin(), answer.end());
  std::vector<uint8_t> cut_question = Asking(kId, kReply, "www.example.com");
  cut_question.resize(cut_question.size() - 1);
  const struct {
    std::string name;
    std::vector<uint8_t> datagram;
    ReplyMatch want;
  } cases[] = {
      {"the reply", Asking(kId, kReply, "www.example.com"), ReplyMatch::kReply},
      {"the reply with records", with_answer, ReplyMatch::kReply},
      {"the name in other letter case", Asking(kId, kReply, "WwW.eXaMpLe.CoM"),
       ReplyMatch::kReply},
      {"no question (FORMERR)",
       Packet().Header(kId, 0x8181, 0, 0, 0, 0).bytes(), ReplyMatch::kReply},
      {"no question (REFUSED)",
       Packet().Header(kId, 0x8185, 0, 0, 0, 0).bytes(), ReplyMatch::kReply},
      // An answer or denial must name the question it answers.
      {"no question (NOERROR)",
       Packet().Header(kId, kReply, 0, 0, 0, 0).bytes(), ReplyMatch::kOther},
      {"no question (NOERROR, with an answer)",
       Packet()
           .Header(kId, 0x8580, 0, 1, 0, 0)
           .Raw("00")
           .U16(kA)
           .U16(kIN)
           .U32(60)
           .Raw("0004c6336407")
           .bytes(),
       ReplyMatch::kOther},
      {"no question (NXDOMAIN)",
       Packet().Header(kId, 0x8183, 0, 0, 0, 0).bytes(), ReplyMatch::kOther},
      {"no question (YXDOMAIN)",
       Packet().Header(kId, 0x8186, 0, 0, 0, 0).bytes(), ReplyMatch::kOther},
      {"another ID", Asking(kId ^ 1, kReply, "www.example.com"),
       ReplyMatch::kOther},
      {"another ID, two octets", {0xbe, 0xee}, ReplyMatch::kOther},
      {"QR clear", Asking(kId, kQuery, "www.example.com"), ReplyMatch::kOther},
      {"another name", Asking(kId, kReply, "www.example.net"),
       ReplyMatch::kOther},
      {"a name one label longer", Asking(kId, kReply, "www.example.com.x"),
       ReplyMatch::kOther},
      {"labels split otherwise", Asking(kId, kReply, "www.exam.plecom"),
       ReplyMatch::kOther},
      {"another type", Asking(kId, kReply, "www.example.com", 28),
       ReplyMatch::kOther},
      // 0x41 is 'A': a type or class is never compared without case.
      {"type 0x41 against 0x61", Asking(kId, kReply, "www.example.com", 0x41),
       ReplyMatch::kOther},
      {"another class", Asking(kId, kReply, "www.example.com", kA, 3),
       ReplyMatch::kOther},
      {"question cut short", cut_question, ReplyMatch::kOther},
      {"a pointer for the name",
       Packet()
           .Header(kId, kReply, 1, 0, 0, 0)
           .Pointer(0)
           .U16(kA)
           .U16(kIN)
           .bytes(),
       ReplyMatch::kOther},
      {"the ID, under a header", {0xbe, 0xef, 0x81, 0x80}, ReplyMatch::kShort},
      {"one octet", {0xbe}, ReplyMatch::kShort},
      {"nothing", {}, ReplyMatch::kShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchReply(query, c.datagram), c.want);
  }
}

TEST(ReplyMatchTest, AQueryWithoutQuestionTakesOnlyAReplyWithout) {
  const std::vector<uint8_t> query =
      Packet().Header(kId, kQuery, 0, 0, 0, 0).bytes();
  EXPECT_EQ(MatchReply(query, Packet().Header(kId, kReply, 0, 0, 0, 0).bytes()),
            ReplyMatch::kReply);
  EXPECT_EQ(MatchReply(query, Asking(kId, kReply, "example.com")),
            ReplyMatch::kOther);
}

}  // namespace
}  // namespace zorvik::net
