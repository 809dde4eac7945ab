/*
 * Pins the message codec down to single octets: hand-written hex is compared with what Encode
 * writes, and datagrams put together with Packet are given to Decode. Messages are also encoded
 * and decoded again, with and without compression, to show that the two directions agree. The
 * failure tests compare the full error text, and some of them also what is left in the message or
 * the output buffer. WireSize is checked against the length of real datagrams and against sums
 * written out part by part.
 */
#include "dns/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/name.h"
#include "dns/rdata.h"
#include "testing/dns_builders.h"

namespace zorvik::dns {
namespace {

using testing::Hex;
using testing::Packet;
using testing::ToHex;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After an error the
// result is an empty string, as Encode appends nothing on failure, so the caller's comparison
// fails too.
std::string EncodeHex(const Message& msg, bool compress) {
  std::vector<uint8_t> out;
  Error e = Encode(msg, &out, compress);
  EXPECT_EQ(e.message(), "");
  return ToHex(out);
}

TEST(EncodeTest, QueryWithEdns) {
  Message m;
  m.SetQuestion("Example.com.", kTypeAAAA);
  m.SetEdns0(4096, true);
  m.header.id = 0xBEEF;
  // The expected text goes through Hex and ToHex to drop its spacing. Flags 0100 are rd alone, and
  // the name keeps its capital E (45). In the additional record the size 4096 appears as class
  // 1000 and the flag as 8000 in the low half of the TTL.
  EXPECT_EQ(EncodeHex(m, false),
            ToHex(Hex("beef 0100 0001 0000 0000 0001"
                      "07 4578616d706c65 03 636f6d 00 001c 0001"
                      "00 0029 1000 00008000 0000")));
}

TEST(EncodeTest, EmptyQuestionNameWritesNoOctets) {
  for (bool compress : {false, true}) {
    Message m;
    // The expected 16 octets are the 12 of the header plus type and class. Not even a root octet
    // stands for the name, and this must hold on both paths of the name writer.
    m.question.push_back(Question{"", kTypeA, kClassIN});
    EXPECT_EQ(EncodeHex(m, compress),
              ToHex(Hex("0000 0000 0001 0000 0000 0000 0001 0001")))
        << compress;
  }
}

// Each header field alone, and the octets 2 and 3 that carry it.
TEST(WireTest, HeaderBits) {
  struct Case {
    Header header;
    const char* flags;
  };
  // Starts from a default header each time, so exactly one field differs from the defaults in each
  // case.
  auto with = [](auto set) {
    Header h;
    set(h);
    return h;
  };
  const Case cases[] = {
      {with([](Header& h) { h.qr = true; }), "8000"},
      {with([](Header& h) { h.opcode = 0xF; }), "7800"},
      {with([](Header& h) { h.opcode = 2; }), "1000"},
      {with([](Header& h) { h.aa = true; }), "0400"},
      {with([](Header& h) { h.tc = true; }), "0200"},
      {with([](Header& h) { h.rd = true; }), "0100"},
      {with([](Header& h) { h.ra = true; }), "0080"},
      {with([](Header& h) { h.z = true; }), "0040"},
      {with([](Header& h) { h.ad = true; }), "0020"},
      {with([](Header& h) { h.cd = true; }), "0010"},
      {with([](Header& h) { h.rcode = 0xF; }), "000f"},
      {with([](Header& h) { h.rcode = 3; }), "0003"},
  };
  for (const Case& c : cases) {
    Message m;
    m.header = c.header;
    m.header.id = 0x0102;
    // Id, flags, then 16 hex zeros for the four empty section counts, 24 digits or 12 octets in
    // all.
    std::string want = "0102" + std::string(c.flags) + "0000000000000000";
    EXPECT_EQ(EncodeHex(m, false), want);
    Message back;
    EXPECT_EQ(Decode(Hex(want), &back).message(), "") << want;
    // Comparing the whole message also shows that no neighbouring bit leaked into another field.
    EXPECT_EQ(back, m) << want;
  }
}

Record Rr(std::string owner, uint16_t type, uint32_t ttl,
          std::string_view rdata_hex) {
  return Record{std::move(owner), type, kClassIN, ttl, Hex(rdata_hex)};
}

// A referral-and-answer mix that exercises every compressible layout.
Message SampleReply() {
  Message m;
  m.header = Header{.id = 0x4242, .qr = true, .aa = true, .rd = true};
  m.question.push_back(Question{"www.Example.com.", kTypeA, kClassIN});
  m.answer = {
      MakeNameRecord("www.Example.com.", kTypeCNAME, 300, "web.example.com."),
      MakeAddressRecord("web.example.com.", 60, "198.51.100.7"),
      MakeAddressRecord("web.example.com.", 60, "2001:db8::7"),
      // MX: preference 10, exchange mail.example.com.
      Rr("example.com.", kTypeMX, 3600,
         "000a 046d61696c 076578616d706c65 03636f6d 00"),
      // PTR with an escaped dot inside a label.
      Rr("7.100.51.198.in-addr.arpa.", 12, 10, "03 612e62 00"),
  };
  m.authority = {
      MakeNameRecord("example.com.", kTypeNS, 172800, "ns1.example.com."),
      MakeNameRecord("example.com.", kTypeNS, 172800, "ns.other.net."),
      // SOA: mname, rname, then serial/refresh/retry/expire/minimum.
      Rr("example.com.", kTypeSOA, 900,
         "03 6e7331 076578616d706c65 03636f6d 00"
         "0a686f73746d6173746572 076578616d706c65 03636f6d 00"
         "00000001 00000e10 00000384 00093a80 0000012c"),
      // MINFO: two names.
      Rr("example.com.", 14, 5, "02 7262 076578616d706c65 03636f6d 00 00"),
  };
  m.additional = {
      MakeAddressRecord("ns1.example.com.", 172800, "203.0.113.53"),
      Rr("weird\\ name\\000.example.com.", kTypeTXT, 1, "03 616263"),
      Rr(".", kTypeOPT, 0x8000, ""),
  };
  // Rr sets kClassIN for each record, so the different class of this one has to be put in
  // afterwards.
  m.additional.back().klass = 1232;
  return m;
}

TEST(WireTest, RoundTrip) {
  Message m = SampleReply();
  for (bool compress : {false, true}) {
    std::vector<uint8_t> wire;
    ASSERT_EQ(Encode(m, &wire, compress).message(), "");
    Message back;
    EXPECT_EQ(Decode(wire, &back).message(), "") << compress;
    // With compression this also covers names inside RDATA: they are written as pointers, yet must
    // come back in the same full form in which they were stored.
    EXPECT_EQ(back, m) << compress;
    // Uncompressed, the datagram has exactly the size WireSize counts; with
    // compression it is smaller.
    if (compress) {
      EXPECT_LT(wire.size(), WireSize(back));
    } else {
      EXPECT_EQ(wire.size(), WireSize(back));
    }
  }
}

TEST(EncodeTest, CompressionPointsToEarlierSuffixes) {
  // The question name starts at offset 12, right behind the header, and its suffix "example." at
  // 14, which gives the pointers c00c and c00e.
  Message m;
  m.header.id = 1;
  m.question.push_back(Question{"a.example.", kTypeMX, kClassIN});
  m.answer = {
      Rr("a.example.", kTypeMX, 7, "0005 01 62 07 6578616d706c65 00"),
      // Not a compressible type: its RDATA stays as stored.
      Rr("c.a.example.", 99, 7, "01 62 07 6578616d706c65 00"),
      // Owner and SOA names compress, the trailing 20 octets stay.
      Rr("A.example.", kTypeSOA, 7,
         "01 62 07 6578616d706c65 00 00"
         "00000001 00000002 00000003 00000004 00000005"),
  };
  // The MX data begins at 39 with the preference, so its "b.example." is recorded at 41, hex 29,
  // and the SOA's first name becomes c029. That shrinks the SOA data from 32 octets to 2 + 1 + 20
  // = 23, hex 17, and the length field must show the shorter value. "A.example." matches only from
  // "example." on, because suffixes are compared octet by octet.
  EXPECT_EQ(EncodeHex(m, true),
            ToHex(Hex("0001 0000 0001 0003 0000 0000"
                      // 12: a, 14: example
                      "01 61 07 6578616d706c65 00 000f 0001"
                      // 27
                      "c00c 000f 0001 00000007 0006 0005 01 62 c00e"
                      // 45: c. then the question name
                      "01 63 c00c 0063 0001 00000007 000b"
                      "01 62 07 6578616d706c65 00"
                      // 70: the owner differs in case from the question
                      "01 41 c00e 0006 0001 00000007 0017"
                      "c029 00 00000001 00000002 00000003 00000004 00000005")));
}

TEST(EncodeTest, Errors) {
  struct Case {
    const char* name;
    const char* want;
  };
  // The first name fails on its structure and the second on an escape cut short; the message
  // quotes the name as it was given.
  const Case cases[] = {
      {"a..b.", "dns: empty label in name \"a..b.\""},
      {"bad\\9", "dns: bad escape in name \"bad\\9\""},
  };
  for (const Case& c : cases) {
    Message m;
    m.answer.push_back(Rr(c.name, kTypeA, 0, "01020304"));
    // The bad owner name is met after the header has been built, so this octet would be followed
    // by header octets if Encode wrote straight into the caller's buffer.
    std::vector<uint8_t> out = {0xAA};
    EXPECT_EQ(Encode(m, &out).message(), c.want);
    EXPECT_EQ(ToHex(out), "aa") << "nothing appended on failure";
  }
}

// A name of 256 wire octets: four labels of 63 and one of 3, plus the root.
Packet& LongName(Packet& p) {
  for (int i = 0; i < 4; ++i) {
    p.U8(63);
    for (int k = 0; k < 63; ++k) p.U8('x');
  }
  return p.U8(3).Raw("787878 00");
}

TEST(DecodeTest, Errors) {
  // Returns a packet with a fixed id and flags, to which each case appends its broken body. That
  // body starts at offset 12, which the pointers below rely on.
  auto header = [](uint16_t qd, uint16_t an, uint16_t ns, uint16_t ar) {
    Packet p;
    p.Header(7, 0x8180, qd, an, ns, ar);
    return p;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
    const char* want;
  };
  // LongName takes a reference that is not const, which cannot bind to a temporary, so these two
  // packets need names.
  Packet long_question = header(1, 0, 0, 0);
  Packet long_owner = header(0, 1, 0, 0);
  // Question errors carry a prefix that names the field, while record errors come without one. The
  // single question pointer aims at itself. In the growing owner, Raw reads 126 hex digits as 63
  // octets, the content of the 3f label; each trip through the pointer adds 64 octets, so the
  // fourth reaches 256 and passes the limit.
  const Case cases[] = {
      {"under 12 octets", Hex("0007 8180 0000 0000 0000 00"),
       "dns: short read"},
      {"empty", {}, "dns: short read"},
      {"question label past the end", header(1, 0, 0, 0).Raw("03 6162").bytes(),
       "bad question name: dns: buffer size too small"},
      {"question missing", header(1, 0, 0, 0).bytes(),
       "bad question name: dns: buffer size too small"},
      {"question label type 01", header(1, 0, 0, 0).Raw("41 00").bytes(),
       "bad question name: dns: bad rdata"},
      {"question pointer loop", header(1, 0, 0, 0).Pointer(12).bytes(),
       "bad question name: dns: too many compression pointers"},
      {"question name of 256 octets", LongName(long_question).bytes(),
       "bad question name: dns: domain name exceeded 255 wire-format octets"},
      {"qtype cut", header(1, 0, 0, 0).Name("a").U8(0).bytes(),
       "bad question qtype: dns: overflow unpacking uint16"},
      {"qclass cut", header(1, 0, 0, 0).Name("a").U16(1).U8(0).bytes(),
       "bad question qclass: dns: overflow unpacking uint16"},
      {"fewer records than counted",
       header(1, 1, 0, 0).Name("a").U16(1).U16(1).bytes(),
       "dns: buffer size too small"},
      {"owner label past the end", header(0, 0, 1, 0).Raw("05 6162").bytes(),
       "dns: buffer size too small"},
      {"owner pointer cut", header(0, 0, 0, 1).Raw("c0").bytes(),
       "dns: buffer size too small"},
      {"owner label type 10", header(0, 1, 0, 0).Raw("80").bytes(),
       "dns: bad rdata"},
      // Two pointers to each other.
      {"owner pointer loop", header(0, 1, 0, 0).Pointer(14).Pointer(12).bytes(),
       "dns: too many compression pointers"},
      {"owner of 256 octets", LongName(long_owner).bytes(),
       "dns: domain name exceeded 255 wire-format octets"},
      // A label that points back before itself grows the name past 255.
      {"owner growing through a pointer",
       header(0, 1, 0, 0)
           .Raw("3f")
           .Raw(std::string(126, 'a'))
           .Pointer(12)
           .bytes(),
       "dns: domain name exceeded 255 wire-format octets"},
      {"type cut", header(0, 1, 0, 0).Name(".").U8(0).bytes(),
       "dns: overflow unpacking uint16"},
      {"class cut", header(0, 1, 0, 0).Name(".").U16(1).U8(0).bytes(),
       "dns: overflow unpacking uint16"},
      {"ttl cut",
       header(0, 1, 0, 0).Name(".").U16(1).U16(1).Raw("000000").bytes(),
       "dns: overflow unpacking uint32"},
      {"rdlength cut",
       header(0, 1, 0, 0).Name(".").U16(1).U16(1).U32(5).U8(0).bytes(),
       "dns: overflow unpacking uint16"},
      {"rdlength past the end",
       header(0, 1, 0, 0)
           .Name(".")
           .U16(1)
           .U16(1)
           .U32(5)
           .U16(5)
           .Raw("01020304")
           .bytes(),
       "dns: overflowing header size"},
      {"rdata longer than its type",
       header(0, 1, 0, 0).Record(".", 1, 1, 5, "0102030405").bytes(),
       "dns: bad rdlength"},
  };
  for (const Case& c : cases) {
    Message m;
    EXPECT_EQ(Decode(c.datagram, &m).message(), c.want) << c.what;
  }
}

// Errors inside record data come from the record data reader unchanged.
TEST(DecodeTest, RdataErrorPassesThrough) {
  // An NS record whose target name runs past the end of the datagram.
  std::vector<uint8_t> d = Packet()
                               .Header(1, 0, 0, 1, 0, 0)
                               .Record("a", kTypeNS, 1, 5, "03 6162")
                               .bytes();
  std::vector<uint8_t> ignored;
  // The RDATA is the last three octets of the datagram, hence the offset. Its label claims 3
  // octets and only 2 are left.
  Error want = ReadRdata(kTypeNS, d, d.size() - 3, 3, &ignored);
  // Fixing the text first makes sure that the comparison below is between two real errors and not
  // two empty ones.
  ASSERT_EQ(want.message(), "NS host: dns: buffer size too small");
  Message m;
  EXPECT_EQ(Decode(d, &m), want);
}

TEST(DecodeTest, PartialResults) {
  const Header h{.id = 9, .qr = true, .rd = true, .ra = true, .rcode = 2};
  // Decoded names end in a dot, so the expected values are spelled "a." even where the packets
  // below are given "a".
  const Question q{"a.", kTypeA, kClassIN};
  const Record a = Rr("a.", kTypeA, 5, "01020304");
  const Record ns = Rr("a.", kTypeNS, 5, "01 62 00");
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
    Message want;
    std::size_t size;
  };
  auto start = [](uint16_t qd, uint16_t an, uint16_t ns_count, uint16_t ar) {
    Packet p;
    // 0x8182 sets qr, rd, ra and rcode 2, the same values as in `h`.
    p.Header(9, 0x8182, qd, an, ns_count, ar);
    return p;
  };
  // The first case has one good question before the broken one, and the answer case one good
  // record, yet both are dropped: a section is kept whole or not at all. In the last case the TTL
  // is cut after two of its four octets. The sizes add 12 for the header, 3 + 4 for the question,
  // and 3 + 10 plus the RDATA for each record kept, for example 12 + 7 + 17 = 36 once the answer
  // is there.
  const Case cases[] = {
      {"question fails: header only",
       start(2, 0, 0, 0).Name("a").U16(1).U16(1).Raw("01").bytes(),
       Message{h, {}, {}, {}, {}}, 12},
      {"answer fails midway: question only",
       start(1, 2, 0, 0)
           .Name("a")
           .U16(1)
           .U16(1)
           .Record("a", 1, 1, 5, "01020304")
           .Raw("01 61 00 00")
           .bytes(),
       Message{h, {q}, {}, {}, {}}, 12 + 3 + 4},
      {"authority fails: answer kept",
       start(1, 1, 2, 1)
           .Name("a")
           .U16(1)
           .U16(1)
           .Record("a", 1, 1, 5, "01020304")
           .Record("a", 2, 1, 5, "016200")
           .Raw("80")
           .bytes(),
       Message{h, {q}, {a}, {}, {}}, 12 + 3 + 4 + 3 + 10 + 4},
      {"additional fails: answer and authority kept",
       start(1, 1, 1, 1)
           .Name("a")
           .U16(1)
           .U16(1)
           .Record("a", 1, 1, 5, "01020304")
           .Record("a", 2, 1, 5, "016200")
           .Name("b")
           .U16(1)
           .U16(1)
           .U16(0)
           .bytes(),
       Message{h, {q}, {a}, {ns}, {}}, 12 + 3 + 4 + 3 + 10 + 4 + 3 + 10 + 3},
  };
  for (const Case& c : cases) {
    Message m;
    m.answer.push_back(ns);  // stale content must not survive
    EXPECT_FALSE(Decode(c.datagram, &m).ok()) << c.what;
    EXPECT_EQ(m, c.want) << c.what;
    // A partly decoded message is measured by what it holds, not by the counts its header
    // announced or by the datagram's length.
    EXPECT_EQ(WireSize(m), c.size) << c.what;
  }
}

TEST(DecodeTest, ShortReadLeavesDefaults) {
  // Starts from a full message so that the test fails if Decode returns before clearing it.
  Message m = SampleReply();
  // These are 11 octets, one short of a header. With every bit set, a field decoded too early
  // would differ from its default.
  EXPECT_EQ(Decode(Hex("ffff ffff ffff ffff ffff ff"), &m).message(),
            "dns: short read");
  EXPECT_EQ(m, Message());
}

TEST(DecodeTest, TrailingOctetsIgnored) {
  std::vector<uint8_t> d = Packet()
                               .Header(3, 0x8400, 1, 1, 0, 0)
                               .Name("a")
                               .U16(1)
                               .U16(1)
                               .Record("a", 1, 1, 5, "01020304")
                               .Raw("deadbeef")
                               .bytes();
  Message m;
  ASSERT_EQ(Decode(d, &m).message(), "");
  EXPECT_EQ(m.answer, std::vector<Record>{Rr("a.", kTypeA, 5, "01020304")});
  // The 4 octets taken off are the trailing deadbeef. The rest holds no pointers, so its length
  // equals the uncompressed size.
  EXPECT_EQ(WireSize(m), d.size() - 4);
}

TEST(WireSizeTest, CompressedReplyCountsNamesInFull) {
  // Question www.example. (13 octets); answer owner is a pointer to it and a
  // CNAME target "web" + pointer to example. (counted as 13); glue A record
  // for web.example. with owner a pointer into the CNAME data.
  std::vector<uint8_t> d = Packet()
                               .Header(1, 0x8180, 1, 2, 0, 0)
                               .Name("www.example")  // 12..24
                               .U16(1)
                               .U16(1)
                               .Pointer(12)  // 29
                               .U16(kTypeCNAME)
                               .U16(1)
                               .U32(60)
                               .U16(6)
                               .Raw("03 776562")  // 41: web
                               .Pointer(16)
                               .Pointer(41)
                               .U16(kTypeA)
                               .U16(1)
                               .U32(60)
                               .U16(4)
                               .Raw("c6336407")
                               .bytes();
  // Pointer 16 skips the length octet and three letters of "www" and lands on "example". Pointer
  // 41 lands on "web", whose own pointer leads on to 16, so the second owner is resolved through
  // two jumps.
  Message m;
  ASSERT_EQ(Decode(d, &m).message(), "");
  // Must stop the test on failure, because the elements are indexed right below.
  ASSERT_EQ(m.answer.size(), 2u);
  EXPECT_EQ(m.answer[0].name, "www.example.");
  EXPECT_EQ(m.answer[1].name, "web.example.");
  // The sum is 12 + 17 + 36 + 27 = 92, against 63 octets received. The CNAME data took 6 octets on
  // the wire but counts as 13, because it is stored with its name expanded.
  std::size_t size = 12 + (13 + 4) + (13 + 10 + 13) + (13 + 10 + 4);
  EXPECT_EQ(d.size(), 63u);
  EXPECT_EQ(WireSize(m), size);
}

TEST(WireSizeTest, CountsEscapesAsOneOctet) {
  Message m;
  // The escaped dot does not split the label, and \255 is one octet, so the name is a single label
  // of 4 octets: a, dot, b and 0xFF.
  m.question.push_back(Question{"a\\.b\\255.", kTypeA, kClassIN});
  m.additional.push_back(Rr(".", kTypeOPT, 0, "0102"));
  // The name takes 6 octets with its length octet and the root, and the root owner of the record
  // takes 1, for a total of 12 + 6 + 4 + 13 = 35.
  EXPECT_EQ(WireSize(m), 12u + (1 + 4 + 1) + 4 + (1 + 10 + 2));
}

}  // namespace
}  // namespace zorvik::dns
