/*
 * Drives UdpTransport over real loopback sockets, with scripted responders bound to local
 * addresses standing in for DNS servers. A typical test binds its responders, starts a round that
 * appends to a vector of deliveries, runs the loop until nothing is in flight, and then checks
 * error, reply, rtt and order. Queries leave when the round is started, before the loop runs, and
 * some tests sleep in between so that datagrams pile up unread. Responders must be bound before
 * the round starts, or the host would refuse the query, and the vector must outlive the round
 * because the callback holds a bare pointer to it.
 */
#include "net/udp_transport.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "dns/wire.h"
#include "testing/dns_builders.h"
#include "testing/udp_responder.h"

namespace zorvik::net {
namespace {

using std::chrono::milliseconds;
using zorvik::testing::Packet;
using zorvik::testing::UdpResponder;
using Datagrams = std::vector<UdpResponder::Datagram>;

// Cases that end at the deadline wait this out in full, so it is short. It has to stay well above
// the 30 ms of the late answer and well below the 400 ms of the answer that comes too late.
constexpr Duration kTimeout = milliseconds(100);
// On the wire this is 0x12 0x34. The hand-written datagrams spell those octets out, and 0x12 0x35
// for the ID one higher, so they must change together with it.
constexpr uint16_t kId = 0x1234;
// What a transport keeps open for its life: the epoll set and the socket
// that keeps the kernel's arrival stamps on.
constexpr std::size_t kLoopDescriptors = 2;

// A query for example.com/A with ID kId and, unless `payload` is 0, an OPT
// record advertising `payload` octets.
dns::Message Query(uint16_t payload = 4096) {
  dns::Message q;
  q.header.id = kId;
  q.header.rd = true;
  q.question = {{"example.com.", dns::kTypeA, dns::kClassIN}};
  if (payload != 0) q.SetEdns0(payload, true);
  return q;
}

// An answer to Query() with the given ID.
dns::Message Reply(uint16_t id = kId) {
  dns::Message r;
  r.header.id = id;
  r.header.qr = true;
  r.header.rd = true;
  r.header.ra = true;
  r.question = {{"example.com.", dns::kTypeA, dns::kClassIN}};
  r.answer = {dns::MakeAddressRecord("example.com.", 300, "198.51.100.7")};
  return r;
}

// The reply with only the header and question that a datagram cut inside
// its answer section decodes to.
dns::Message Unanswered(dns::Message reply) {
  reply.answer.clear();
  reply.authority.clear();
  reply.additional.clear();
  return reply;
}

// A failed encoding is recorded with EXPECT because ASSERT cannot be used in a function that
// returns a value; the test then goes on with whatever octets were written.
std::vector<uint8_t> Wire(const dns::Message& msg) {
  std::vector<uint8_t> out;
  Error err = dns::Encode(msg, &out);
  EXPECT_EQ(err.message(), "");
  return out;
}

// TXT data of exactly `size` octets: strings of up to 255 octets.
std::vector<uint8_t> TxtData(std::size_t size) {
  std::vector<uint8_t> rdata;
  // Each pass adds one length octet and `len` octets of text, and `len` leaves room for its own
  // length octet, so the total never overshoots. For size 300 the first pass adds 1 + 255 and the
  // second 1 + 43. For size 257 the second pass adds a lone zero length octet.
  while (rdata.size() < size) {
    std::size_t len = std::min<std::size_t>(size - rdata.size() - 1, 255);
    rdata.push_back(static_cast<uint8_t>(len));
    rdata.insert(rdata.end(), len, 'x');
  }
  return rdata;
}

// Reply() with a TXT answer that makes its wire form `size` octets long.
dns::Message SizedReply(std::size_t size) {
  dns::Message r = Reply();
  r.answer = {{"example.com.", dns::kTypeTXT, dns::kClassIN, 300, {}}};
  // The length with empty TXT data is measured, not computed, so it holds however the encoder
  // writes names. `size` must be at least this base, since the unsigned subtraction below would
  // wrap otherwise.
  std::size_t base = Wire(r).size();
  r.answer[0].rdata = TxtData(size - base);
  return r;
}

// The script owns a copy of the datagrams, so it can answer query after query and outlive the
// argument. It ignores the query's octets, so the IDs in the datagrams are fixed beforehand. An
// empty list makes a silent server.
UdpResponder::Script Send(Datagrams datagrams) {
  return [datagrams](std::span<const uint8_t>) { return datagrams; };
}

// `index` is the position in the round's address list, while the place in the vector tells the
// order of delivery.
struct Delivery {
  std::size_t index;
  Exchange x;
};

// Starts a round on `transport` that appends to `*got`.
void StartRound(UdpTransport& transport, const dns::Message& query,
                const std::vector<std::string>& addrs, Duration timeout,
                std::vector<Delivery>* got) {
  // The round's ID is dropped here; tests that cancel a round or ask for its last send call
  // ExchangeAll themselves.
  transport.ExchangeAll(query, addrs, timeout,
                        [got](std::size_t i, Exchange x) {
                          got->push_back(Delivery{i, std::move(x)});
                        });
}

// One round on a transport of its own, run to its end.
std::vector<Delivery> ExchangeWith(const dns::Message& query,
                                   const std::vector<std::string>& addrs,
                                   Duration timeout = kTimeout) {
  UdpTransport transport;
  std::vector<Delivery> got;
  StartRound(transport, query, addrs, timeout, &got);
  // The predicate never asks to stop, so Run returns true once nothing is in flight. The ten
  // seconds turn a hung loop into a failed expectation. The transport dies on return and takes its
  // own descriptors with it.
  EXPECT_TRUE(transport.Run([] { return false; }, std::chrono::seconds(10)));
  return got;
}

std::vector<std::size_t> Order(const std::vector<Delivery>& got) {
  std::vector<std::size_t> order;
  for (const Delivery& d : got) order.push_back(d.index);
  return order;
}

// Replaces the first occurrence only and returns the text unchanged when there is none, so
// expected errors without a placeholder pass through.
std::string Replace(std::string text, const std::string& from,
                    const std::string& to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(UdpTransportTest, ExchangesOverIPv4AndIPv6) {
  for (const std::string addr : {"127.0.0.2", "::1"}) {
    SCOPED_TRACE(addr);
    UdpResponder server(addr, Send({{milliseconds(0), Wire(Reply())}}));
    ASSERT_EQ(server.error().message(), "");

    std::vector<Delivery> got = ExchangeWith(Query(), {addr});

    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].index, 0u);
    EXPECT_EQ(got[0].x.err.message(), "");
    ASSERT_NE(got[0].x.reply, nullptr);
    EXPECT_EQ(*got[0].x.reply, Reply());
    // Zero is the rtt of an exchange that failed before its send, so a positive value shows that
    // the time was really measured.
    EXPECT_GT(got[0].x.rtt, Duration{0});
    std::vector<UdpResponder::Query> queries = server.queries();
    ASSERT_EQ(queries.size(), 1u);
    // The server must see the very octets the encoder gives, ID included: the transport does not
    // pick an ID of its own.
    EXPECT_EQ(queries[0].bytes, Wire(Query()));
  }
}

TEST(UdpTransportTest, EndsEachExchangeAsTheServerAnswers) {
  dns::Message odd = Reply();
  odd.header.tc = true;
  odd.header.rcode = 2;
  dns::Message other_question = Reply();
  other_question.question = {{"other.example.", dns::kTypeA, dns::kClassIN}};
  dns::Message not_a_reply = Reply();
  not_a_reply.header.qr = false;
  dns::Message no_question = Reply();
  no_question.header.rcode = 1;
  no_question.question.clear();
  no_question.answer.clear();
  dns::Message upper_case = Reply();
  upper_case.question[0].name = "ExAmPlE.CoM.";
  // A datagram that matches the query but breaks in its answer: the A record announces 10 octets
  // of data and only four follow. The header flags 0x8180 are QR, RD and RA, as in Reply(), so the
  // part that decodes equals Reply() without its records.
  std::vector<uint8_t> overrun = Packet()
                                     .Header(kId, 0x8180, 1, 1, 0, 0)
                                     .Name("example.com")
                                     .U16(dns::kTypeA)
                                     .U16(dns::kClassIN)
                                     .Name("example.com")
                                     .U16(dns::kTypeA)
                                     .U16(dns::kClassIN)
                                     .U32(300)
                                     .U16(10)
                                     .Raw("c6336407")
                                     .bytes();
  struct Case {
    std::string name;
    Datagrams sent;
    std::string err;  // "{local}" stands for the client's address
    // Without a value, the delivered reply must be null.
    std::optional<dns::Message> reply;
  };
  // Also serves as a marker: a case whose expected error equals this text is checked as a timeout
  // further down.
  const std::string timeout = "read udp {local}->127.0.0.3:53: i/o timeout";
  // Where junk comes before the answer, both have the same delay and rely on the order of the
  // list. The three octets 0x12 0x35 0x81 are too short for a header, yet are dropped for their
  // ID, while the five octets that begin with 0x12 0x34 end the exchange. The junk header
  // announcing five questions with none behind it shows that a foreign datagram causes no decoding
  // error.
  const Case cases[] = {
      {"answer", {{milliseconds(0), Wire(Reply())}}, "", Reply()},
      {"late answer within the deadline",
       {{milliseconds(30), Wire(Reply())}},
       "",
       Reply()},
      {"another ID, then the answer",
       {{milliseconds(0), Wire(Reply(kId + 1))},
        {milliseconds(0), Wire(Reply())}},
       "",
       Reply()},
      {"another ID only",
       {{milliseconds(0), Wire(Reply(kId + 1))}},
       timeout,
       std::nullopt},
      {"malformed datagrams with another ID, then the answer",
       {{milliseconds(0), {0x12, 0x35, 0x81}},
        {milliseconds(0), Packet().Header(kId + 1, 0x8180, 5, 0, 0, 0).bytes()},
        {milliseconds(0), Wire(Reply())}},
       "",
       Reply()},
      {"answer after the deadline",
       {{milliseconds(400), Wire(Reply())}},
       timeout,
       std::nullopt},
      {"truncated, failed: returned as is",
       {{milliseconds(0), Wire(odd)}},
       "",
       odd},
      {"a reply to another question, then the answer",
       {{milliseconds(0), Wire(other_question)},
        {milliseconds(0), Wire(Reply())}},
       "",
       Reply()},
      {"a reply to another question only",
       {{milliseconds(0), Wire(other_question)}},
       timeout,
       std::nullopt},
      {"the query's ID without QR only",
       {{milliseconds(0), Wire(not_a_reply)}},
       timeout,
       std::nullopt},
      {"no question section: accepted",
       {{milliseconds(0), Wire(no_question)}},
       "",
       no_question},
      {"the question in other letter case: accepted",
       {{milliseconds(0), Wire(upper_case)}},
       "",
       upper_case},
      {"five octets",
       {{milliseconds(0), {0x12, 0x34, 0x81, 0x80, 0x00}}},
       "dns: short read",
       std::nullopt},
      {"data past the end",
       {{milliseconds(0), overrun}},
       "dns: overflowing header size",
       Unanswered(Reply())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so that its list of queries holds just the one of this case.
    UdpResponder server("127.0.0.3", Send(c.sent));
    ASSERT_EQ(server.error().message(), "");

    std::vector<Delivery> got = ExchangeWith(Query(), {"127.0.0.3"});

    ASSERT_EQ(got.size(), 1u);
    std::vector<UdpResponder::Query> queries = server.queries();
    ASSERT_EQ(queries.size(), 1u);
    // The client's port is chosen by the kernel, so the expected text can be completed only after
    // the server has recorded where the query came from.
    EXPECT_EQ(got[0].x.err.message(),
              Replace(c.err, "{local}", queries[0].from));
    // Among these cases the deadline alone counts as a network error; a short or undecodable
    // datagram does not.
    EXPECT_EQ(got[0].x.err.network(), c.err == timeout);
    if (c.reply) {
      ASSERT_NE(got[0].x.reply, nullptr);
      EXPECT_EQ(*got[0].x.reply, *c.reply);
    } else {
      EXPECT_EQ(got[0].x.reply, nullptr);
    }
    if (c.err == timeout) {
      EXPECT_GE(got[0].x.rtt, kTimeout);
    } else {
      EXPECT_GT(got[0].x.rtt, Duration{0});
    }
  }
}

TEST(UdpTransportTest, ReportsARejectedDatagram) {
  // Nothing listens there: the host answers with ICMP port unreachable.
  const struct {
    std::string addr;
    std::string err;
  } cases[] = {
      {"127.0.0.9",
       R"(read udp 127\.0\.0\.1:[0-9]+->127\.0\.0\.9:53: read: connection refused)"},
      {"::1",
       R"(read udp \[::1\]:[0-9]+->\[::1\]:53: read: connection refused)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr);
    std::vector<Delivery> got = ExchangeWith(Query(), {c.addr});

    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::regex_match(got[0].x.err.message(), std::regex(c.err)))
        << got[0].x.err.message();
    // The cause is the message without its leading "read udp <local>-><remote>: ", so it can be
    // compared without a pattern.
    EXPECT_EQ(got[0].x.err.cause(), "read: connection refused");
    EXPECT_EQ(got[0].x.reply, nullptr);
    EXPECT_GT(got[0].x.rtt, Duration{0});
  }
}

// An ICMP error is timed by the kernel's stamp of its arrival, not by when
// the loop reads it: read 200 ms after it came, its rtt stays that of the
// wire, and it is delivered before a reply that came after it.
TEST(UdpTransportTest, TimesARejectionByItsArrival) {
  constexpr Duration kLate = milliseconds(200);
  for (const std::string refused : {"127.0.0.9", "::1"}) {
    SCOPED_TRACE(refused);
    // The reply comes from the other address family, so each pass has an IPv4 and an IPv6 socket
    // waiting, and both families have their turn at being refused.
    const std::string answers = refused == "::1" ? "127.0.0.2" : "::1";
    UdpResponder server(answers, Send({{milliseconds(20), Wire(Reply())}}));
    ASSERT_EQ(server.error().message(), "");
    UdpTransport transport;
    std::vector<Delivery> got;
    // The answering address is listed first, so delivery in list order would give 0, 1. Only
    // ordering by arrival gives the 1, 0 expected below.
    StartRound(transport, Query(), {answers, refused}, milliseconds(2000),
               &got);
    // Both the error and the reply arrive while nothing reads them.
    std::this_thread::sleep_for(kLate);
    transport.Run([] { return false; }, std::chrono::seconds(10));

    ASSERT_EQ(Order(got), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(got[0].x.err.cause(), "read: connection refused");
    EXPECT_GT(got[0].x.rtt, Duration{0});
    // An rtt taken at reading would be at least the 200 ms slept, so the bound of 100 ms tells the
    // two apart and still leaves slack for a busy machine.
    EXPECT_LT(got[0].x.rtt, kLate / 2);
    EXPECT_EQ(got[1].x.err.message(), "");
    EXPECT_GE(got[1].x.rtt, milliseconds(20));
    EXPECT_LT(got[1].x.rtt, kLate / 2);
  }
}

// The largest receive buffer an unprivileged socket may ask for.
long ReceiveBufferLimit() {
  // If the file cannot be read the limit stays 0, and the test that depends on it is skipped.
  std::ifstream in("/proc/sys/net/core/rmem_max");
  long limit = 0;
  in >> limit;
  return limit;
}

// Junk of another ID queued ahead of the reply while nothing reads the
// socket: the socket has room for both, so the reply is taken.
TEST(UdpTransportTest, KeepsTheReplyBehindAFloodOfJunk) {
  // Linux caps a requested buffer at this limit and then doubles it for its own bookkeeping, so a
  // limit of 2 MB gives about 4 MB of room, enough for the flood below.
  if (ReceiveBufferLimit() < (2 << 20)) {
    GTEST_SKIP() << "net.core.rmem_max is under 2 MB";
  }
  // 832 octets of kernel buffer each on loopback: 2.5 MB, where the
  // default buffer holds 256 datagrams.
  constexpr int kJunk = 3000;
  // The junk's ID is 0x1234 ^ 0x0f0f = 0x1d3b, so it is dropped by its ID although the rest of it
  // is a proper reply.
  Datagrams flood(kJunk, {milliseconds(0), Wire(Reply(kId ^ 0x0f0f))});
  flood.push_back({milliseconds(0), Wire(Reply())});
  UdpResponder server("127.0.0.11", Send(flood));
  ASSERT_EQ(server.error().message(), "");
  UdpTransport transport;
  std::vector<Delivery> got;
  StartRound(transport, Query(), {"127.0.0.11"}, milliseconds(2000), &got);
  // Lets the whole flood queue up unread. The pause is far shorter than the two-second deadline,
  // so a reply lost to a full buffer would show as a timeout.
  std::this_thread::sleep_for(milliseconds(300));
  transport.Run([] { return false; }, std::chrono::seconds(10));

  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].x.err.message(), "");
  ASSERT_NE(got[0].x.reply, nullptr);
  EXPECT_EQ(*got[0].x.reply, Reply());
}

// The first two cases need a host without a route to those documentation addresses. Connecting a
// UDP socket sends nothing but does look up a route, so the failure comes at once. The other two
// fail as address text: a name is not resolved, and 256 does not fit an octet.
TEST(UdpTransportTest, FailsBeforeSendingWithZeroRtt) {
  const struct {
    std::string addr;
    std::string err;
  } cases[] = {
      {"2001:db8::1",
       "dial udp [2001:db8::1]:53: connect: network is unreachable"},
      {"198.51.100.1",
       "dial udp 198.51.100.1:53: connect: network is unreachable"},
      {"example.com", "dial udp example.com:53: invalid IP address"},
      {"127.0.0.256", "dial udp 127.0.0.256:53: invalid IP address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr);
    std::vector<Delivery> got = ExchangeWith(Query(), {c.addr});

    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].x.err.message(), c.err);
    EXPECT_TRUE(got[0].x.err.network());
    EXPECT_EQ(got[0].x.reply, nullptr);
    EXPECT_EQ(got[0].x.rtt, Duration{0});
  }
}

TEST(UdpTransportTest, DeliversInTheOrderExchangesEnd) {
  UdpResponder slow("127.0.0.4", Send({{milliseconds(60), Wire(Reply())}}));
  UdpResponder fast("127.0.0.5", Send({{milliseconds(0), Wire(Reply())}}));
  UdpResponder middle("127.0.0.6", Send({{milliseconds(30), Wire(Reply())}}));
  for (const UdpResponder* s : {&slow, &fast, &middle}) {
    ASSERT_EQ(s->error().message(), "");
  }

  // Expected ends: index 1 while being set up, index 2 at about 0 ms, index 3 at 30 ms and index 0
  // at 60 ms. The long timeout keeps the deadline out of the order.
  std::vector<Delivery> got = ExchangeWith(
      Query(), {"127.0.0.4", "2001:db8::1", "127.0.0.5", "127.0.0.6"},
      milliseconds(1000));

  EXPECT_EQ(Order(got), (std::vector<std::size_t>{1, 2, 3, 0}));
  for (const Delivery& d : got) {
    EXPECT_EQ(d.x.err.ok(), d.index != 1) << d.index;
  }
}

// A wake-up comes once the loop has looked past its time, among the
// deliveries; one that nothing in flight waits for does not hold the loop.
TEST(UdpTransportTest, WakesUpOnTimeAndKnowsWhenTheLastSendLeft) {
  UdpResponder slow("127.0.0.7", Send({{milliseconds(80), Wire(Reply())}}));
  ASSERT_EQ(slow.error().message(), "");
  UdpTransport transport;
  std::vector<std::string> events;
  // The callback reads `round` by reference, though the variable is set only when ExchangeAll
  // returns. This depends on deliveries coming from Run and not from within ExchangeAll.
  const RoundId round = transport.ExchangeAll(
      Query(), std::vector<std::string>{"127.0.0.7", "127.0.0.7"},
      milliseconds(1000), [&](std::size_t, Exchange x) {
        events.push_back("delivered");
        // The last send is still known during a delivery and cannot precede the send of the
        // exchange delivered. A missing value becomes -1, which fails against a send time of zero
        // or later.
        EXPECT_EQ(transport.LastSend(round).value_or(Duration{-1}) >= x.sent,
                  true);
      });
  const std::optional<Duration> last_send = transport.LastSend(round);
  ASSERT_TRUE(last_send.has_value());
  // 20 ms after the last send is well before the replies at 80 ms, so the wake-up has to be the
  // first event.
  const Duration when = *last_send + milliseconds(20);
  transport.WakeAt(when, [&] {
    events.push_back("woken");
    EXPECT_GE(transport.Now(), when);
  });
  // Still pending when both exchanges have ended. Run must return then; waiting for this one would
  // break the five-second limit and the bound on Now() below.
  transport.WakeAt(*last_send + std::chrono::seconds(10),
                   [&] { events.push_back("woken too late"); });
  EXPECT_TRUE(transport.Run([] { return false; }, std::chrono::seconds(5)));
  EXPECT_EQ(events,
            (std::vector<std::string>{"woken", "delivered", "delivered"}));
  EXPECT_LT(transport.Now(), *last_send + std::chrono::seconds(1));
}

TEST(UdpTransportTest, DeliversEachOfManyExchangesOnce) {
  // More sockets than one wait reports at a time.
  UdpResponder server("127.0.0.10", Send({{milliseconds(0), Wire(Reply())}}));
  ASSERT_EQ(server.error().message(), "");
  constexpr std::size_t kCount = 150;
  std::vector<std::string> addrs(kCount, "127.0.0.10");

  std::vector<Delivery> got = ExchangeWith(Query(), addrs, milliseconds(3000));

  std::vector<std::size_t> order = Order(got);
  // The order among equal servers is not fixed, so the indexes are sorted and compared with 0 to
  // 149; a lost or doubled delivery breaks the match.
  std::sort(order.begin(), order.end());
  std::vector<std::size_t> all(kCount);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(order, all);
  for (const Delivery& d : got) {
    EXPECT_EQ(d.x.err.message(), "") << d.index;
  }
  // One query per exchange also shows that nothing was sent twice.
  EXPECT_EQ(server.queries().size(), kCount);
}

TEST(UdpTransportTest, EmptyAddressListDeliversNothing) {
  // With nothing in flight Run must return true, which ExchangeWith checks on the way.
  EXPECT_TRUE(ExchangeWith(Query(), {}).empty());
}

TEST(UdpTransportTest, SizesTheReceiveBufferByTheAdvertisedPayload) {
  // Pairs on either side of each limit: without an OPT record or with 300 advertised the buffer is
  // 512 octets, so 512 fits and 513 is cut, and 1199 is one octet short of a reply of 1200. The
  // cut falls inside the TXT data, so the decoder fails there and leaves header and question.
  const struct {
    uint16_t payload;  // 0: no OPT record
    std::size_t reply_size;
    bool whole;
  } cases[] = {
      {0, 512, true},     {0, 513, false},    {300, 512, true},
      {300, 513, false},  {1200, 1200, true}, {1199, 1200, false},
      {4096, 1200, true}, {4096, 4096, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.payload) + " " +
                 std::to_string(c.reply_size));
    dns::Message reply = SizedReply(c.reply_size);
    ASSERT_EQ(Wire(reply).size(), c.reply_size);
    UdpResponder server("127.0.0.7", Send({{milliseconds(0), Wire(reply)}}));
    ASSERT_EQ(server.error().message(), "");

    std::vector<Delivery> got = ExchangeWith(Query(c.payload), {"127.0.0.7"});

    ASSERT_EQ(got.size(), 1u);
    ASSERT_NE(got[0].x.reply, nullptr);
    if (c.whole) {
      EXPECT_EQ(got[0].x.err.message(), "");
      EXPECT_EQ(*got[0].x.reply, reply);
    } else {
      EXPECT_EQ(got[0].x.err.message(), "dns: overflowing header size");
      EXPECT_EQ(*got[0].x.reply, Unanswered(reply));
    }
  }
}

TEST(UdpTransportTest, EncodeFailureFailsEveryExchange) {
  dns::Message query = Query();
  // A DNS label holds at most 63 octets, so one of 64 cannot be encoded. The error to expect is
  // taken from the encoder itself.
  query.question[0].name = std::string(64, 'a') + ".example.";
  std::vector<uint8_t> ignored;
  Error want = dns::Encode(query, &ignored);
  ASSERT_FALSE(want.ok());

  std::vector<Delivery> got = ExchangeWith(query, {"127.0.0.2", "::1"});

  // No server listens at these addresses, and none is needed: the failure precedes any send, yet
  // each address still gets its own delivery, in list order.
  ASSERT_EQ(Order(got), (std::vector<std::size_t>{0, 1}));
  for (const Delivery& d : got) {
    EXPECT_EQ(d.x.err, want);
    EXPECT_EQ(d.x.reply, nullptr);
    EXPECT_EQ(d.x.rtt, Duration{0});
  }
}

// The descriptors open in this process.
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> fds;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir)) {
    // Skips "." and ".." and the descriptor that reading this directory opens, which would
    // otherwise show up in the result.
    if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(dir)) {
      fds.push_back(e->d_name);
    }
  }
  closedir(dir);
  return fds;
}

TEST(UdpTransportTest, ClosesEveryDescriptor) {
  UdpResponder answers("127.0.0.2", Send({{milliseconds(0), Wire(Reply())}}));
  UdpResponder silent("127.0.0.3", Send({}));
  UdpResponder short_read("127.0.0.4", Send({{milliseconds(0), {1, 2, 3}}}));
  // Taken after the responders are bound, so their sockets stand in both lists. ExchangeWith
  // destroys its transport before the second look, so the lists must be equal, descriptor numbers
  // included.
  std::vector<std::string> before = OpenDescriptors();

  std::vector<Delivery> got =
      ExchangeWith(Query(), {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.9",
                             "2001:db8::1", "example.com"});

  EXPECT_EQ(got.size(), 6u);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(UdpTransportTest, ClosesEachSocketWhenItsExchangeEnds) {
  UdpResponder answers("127.0.0.2", Send({{milliseconds(0), Wire(Reply())}}));
  UdpResponder silent("127.0.0.3", Send({}));
  ASSERT_EQ(answers.error().message(), "");
  ASSERT_EQ(silent.error().message(), "");
  // Counted before the transport exists, so its own two descriptors appear in the differences: 3
  // at the first delivery, then 2.
  std::size_t before = OpenDescriptors().size();
  std::vector<std::size_t> open_at_delivery;

  UdpTransport transport;
  transport.ExchangeAll(
      Query(), std::vector<std::string>{"127.0.0.2", "127.0.0.3"},
      milliseconds(300), [&](std::size_t, Exchange) {
        // Counting inside the callback shows that the socket of the exchange being delivered is
        // closed before the delivery, not after it.
        open_at_delivery.push_back(OpenDescriptors().size() - before);
      });
  transport.Run([] { return false; }, std::chrono::seconds(10));

  // The loop's own and the silent server's socket, then the loop's own.
  EXPECT_EQ(open_at_delivery,
            (std::vector<std::size_t>{kLoopDescriptors + 1, kLoopDescriptors}));
}

// With the descriptor table full, an exchange waits for another to end and
// then starts with a clock of its own; with nothing in flight it fails.
TEST(UdpTransportTest, AnExchangeWaitsForADescriptorWhileOthersRun) {
#ifdef ZORVIK_UBSAN
  GTEST_SKIP() << "the undefined-behaviour checks open descriptors themselves";
#endif
  UdpResponder server("127.0.0.2", Send({{milliseconds(20), Wire(Reply())}}));
  ASSERT_EQ(server.error().message(), "");
  const std::string full = "dial udp 127.0.0.2:53: socket: too many open files";
  // With one slot free, the second exchange has to reuse the first one's descriptor, and both
  // succeed. With none free, nothing is in flight that could free one, and both fail.
  const struct {
    int free_sockets;
    std::vector<std::string> errs;
  } cases[] = {{1, {"", ""}}, {0, {full, full}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free_sockets);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // A low limit keeps the number of fillers small; the minimum avoids raising a limit that is
    // already lower.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // Built before the table is filled, because the transport needs descriptors of its own.
    UdpTransport transport;
    // Fill the table, then free the slots for the sockets.
    std::vector<int> filler;
    // Opens until the call fails, which happens once the table is full.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
      filler.push_back(fd);
    }
    for (int k = 0; k < c.free_sockets && !filler.empty(); ++k) {
      close(filler.back());
      filler.pop_back();
    }

    std::vector<Delivery> got;
    StartRound(transport, Query(), {"127.0.0.2", "127.0.0.2"},
               milliseconds(2000), &got);
    transport.Run([] { return false; }, std::chrono::seconds(10));

    // The fillers are closed and the limit restored before the checks on the deliveries, because a
    // failed ASSERT leaves the test at once and later tests would inherit the full table.
    for (int fd : filler) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(Order(got), (std::vector<std::size_t>{0, 1}));
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x.err.message(), c.errs[i]);
      if (c.errs[i].empty()) {
        EXPECT_GE(got[i].x.rtt, milliseconds(20));
      }
    }
  }
}

// Rounds share one loop: each keeps its own replies, a round started from a
// delivery runs like any other, a cancelled round delivers nothing and
// frees its sockets, and Run stops at its limit.
TEST(UdpTransportTest, RoundsShareOneLoop) {
  // Answers every query with Reply() under the query's own ID.
  auto echo = [](std::span<const uint8_t> query) {
    Datagrams out;
    if (query.size() >= 2) {
      out.push_back(
          {milliseconds(10),
           Wire(Reply(static_cast<uint16_t>(query[0] << 8 | query[1])))});
    }
    return out;
  };
  UdpResponder v4("127.0.0.8", echo);
  UdpResponder v6("::1", echo);
  UdpResponder silent("127.0.0.3", Send({}));
  ASSERT_EQ(v4.error().message(), "");
  ASSERT_EQ(v6.error().message(), "");
  const std::size_t before = OpenDescriptors().size();
  UdpTransport transport;
  // Sized once and never grown, so the pointers to its elements held by the rounds stay valid.
  std::vector<std::vector<Delivery>> got(3);
  std::vector<Delivery> cancelled;
  dns::Message queries[3] = {Query(), Query(), Query()};
  // The IDs 0x1234, 0x1235 and 0x1236 are echoed in the replies, so a reply handed to the wrong
  // round would show.
  for (int r = 0; r < 3; ++r) queries[r].header.id = kId + r;

  StartRound(transport, queries[0], {"127.0.0.8", "::1"}, milliseconds(2000),
             &got[0]);
  transport.ExchangeAll(queries[1], std::vector<std::string>{"::1"},
                        milliseconds(2000), [&](std::size_t i, Exchange x) {
                          got[1].push_back(Delivery{i, std::move(x)});
                          // This round begins while the loop is delivering another, so the loop
                          // must take new exchanges in the middle of its work and not return
                          // before they end.
                          StartRound(transport, queries[2], {"127.0.0.8"},
                                     milliseconds(2000), &got[2]);
                        });
  const RoundId dropped =
      transport.ExchangeAll(Query(), std::vector<std::string>{"127.0.0.3"},
                            milliseconds(2000), [&](std::size_t i, Exchange x) {
                              cancelled.push_back(Delivery{i, std::move(x)});
                            });
  // Left in flight, this round would end at its deadline and deliver a timeout into `cancelled`.
  // Its socket must be gone as well, which the descriptor count below checks.
  transport.Cancel(dropped);
  EXPECT_TRUE(transport.Run([] { return false; }, std::chrono::seconds(10)));

  EXPECT_TRUE(cancelled.empty());
  const std::size_t want_sizes[] = {2, 1, 1};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(got[r].size(), want_sizes[r]);
    for (const Delivery& d : got[r]) {
      EXPECT_EQ(d.x.err.message(), "");
      ASSERT_NE(d.x.reply, nullptr);
      EXPECT_EQ(*d.x.reply, Reply(static_cast<uint16_t>(kId + r)));
    }
  }
  // Only the loop's own descriptors are left open.
  EXPECT_EQ(OpenDescriptors().size(), before + kLoopDescriptors);

  // Uses the same transport again after its loop has run dry. The server is silent and the
  // deadline is two seconds away, so the limit of 50 ms comes first: Run returns false and nothing
  // has been delivered.
  StartRound(transport, Query(), {"127.0.0.3"}, milliseconds(2000), &cancelled);
  EXPECT_FALSE(transport.Run([] { return false; }, milliseconds(50)));
  EXPECT_TRUE(cancelled.empty());
}

}  // namespace
}  // namespace zorvik::net
