// The real transport's exchanges over TCP, against scripted TCP servers on
// local addresses of the test's own network namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "dns/wire.h"
#include "net/udp_transport.h"
#include "testing/dns_builders.h"
#include "testing/tcp_responder.h"

namespace zorvik::net {
namespace {

using std::chrono::milliseconds;
using zorvik::testing::Packet;
using zorvik::testing::TcpResponder;
using End = TcpResponder::End;
using Pieces = std::vector<TcpResponder::Piece>;

// Longer than the 40 ms that the slowest scripted good reply takes, and short enough to wait out
// in the cases that must time out.
constexpr Duration kTimeout = milliseconds(150);
constexpr uint16_t kId = 0x4321;

dns::Message Query() {
  dns::Message q;
  q.header.id = kId;
  q.question = {{"example.com.", dns::kTypeTXT, dns::kClassIN}};
  q.SetEdns0(1232, true);
  return q;
}

// A reply to Query() with `strings` TXT strings of 255 octets: 0 to 256
// of them make replies of a few dozen octets up to the largest message.
dns::Message Reply(int strings = 1, uint16_t id = kId) {
  dns::Message r;
  r.header.id = id;
  r.header.qr = true;
  r.header.aa = true;
  // The question must equal the query's, or MatchReply would reject the reply before it is
  // decoded.
  r.question = Query().question;
  for (int i = 0; i < strings; ++i) {
    // One full TXT string: a length octet of 255 and 255 octets of text, 256 in total.
    std::vector<uint8_t> rdata(256, 'x');
    rdata[0] = 255;
    r.answer.push_back(
        {"example.com.", dns::kTypeTXT, dns::kClassIN, 300, rdata});
  }
  return r;
}

// A message that does not encode marks the test as failed without stopping it.
std::vector<uint8_t> Wire(const dns::Message& msg) {
  std::vector<uint8_t> out;
  EXPECT_EQ(dns::Encode(msg, &out).message(), "");
  return out;
}

std::vector<uint8_t> Framed(const dns::Message& msg) {
  return TcpResponder::Framed(Wire(msg));
}

// One TCP exchange with `addr` on a transport of its own, run to its end.
Exchange ExchangeWith(const std::string& addr, Duration timeout = kTimeout) {
  UdpTransport transport;
  std::vector<Exchange> got;
  const std::string addrs[] = {addr};
  // `got` is captured by reference and must outlive the last callback.
  transport.ExchangeAll(
      Query(), addrs, Protocol::kTcp, timeout,
      [&got](std::size_t, Exchange x) { got.push_back(std::move(x)); });
  EXPECT_TRUE(transport.Run([] { return false; }, std::chrono::seconds(10)));
  EXPECT_EQ(got.size(), 1u);
  // The expectation above does not stop the test, so an empty `got` must not be indexed here.
  return got.empty() ? Exchange{} : std::move(got[0]);
}

// The script answers the same whatever the query says. It holds copies of `pieces` and `end`,
// since it is called after this function has returned.
TcpResponder::Script Sends(Pieces pieces, End end = End::kClose) {
  return [pieces, end](std::span<const uint8_t>) {
    return TcpResponder::Answer{pieces, end};
  };
}

// The query's length and the query as the server read them.
TEST(TcpTransportTest, SendsTheQueryBehindItsLengthAndReadsTheReply) {
  for (const std::string addr : {"127.0.0.4", "::1"}) {
    SCOPED_TRACE(addr);
    // 200 strings of 256 octets make 51,200 octets of data, so the length prefix needs its high
    // octet, with the top bit set: a length read as signed or from one octet would fail here.
    const dns::Message big = Reply(200);  // over 50,000 octets
    TcpResponder server(addr, Sends({{milliseconds(0), Framed(big)}}));
    ASSERT_EQ(server.error().message(), "");

    const Exchange x = ExchangeWith(addr);

    EXPECT_EQ(x.err.message(), "");
    ASSERT_NE(x.reply, nullptr);
    EXPECT_EQ(*x.reply, big);
    EXPECT_EQ(x.protocol, Protocol::kTcp);
    EXPECT_GT(x.connect, Duration{0});
    // The handshake is only the first part of the exchange, so its time must stay below the whole.
    EXPECT_LT(x.connect, x.rtt);
    ASSERT_EQ(server.queries().size(), 1u);
    // `queries()` holds the message without its length prefix, hence Wire and not Framed.
    EXPECT_EQ(server.queries()[0], Wire(Query()));
  }
}

// What each hostile or broken peer makes of the exchange.
TEST(TcpTransportTest, EndsEachExchangeAsThePeerBehaves) {
  const std::vector<uint8_t> reply = Framed(Reply());
  Pieces drip;  // one octet every 5 ms: the whole takes far past the deadline
  for (std::size_t i = 0; i < reply.size(); ++i) {
    // Octet i gets a delay of 5 * i ms. The text alone is 256 octets, so the last delay is at
    // least 1280 ms against a timeout of 150 ms. The deadline must cover the whole message and not
    // start again with each octet.
    drip.push_back({milliseconds(5 * static_cast<int>(i)), {reply[i]}});
  }
  std::vector<uint8_t> announced_more = reply;
  // The prefix now promises 65535 octets while the body stays as it was, so the close comes with
  // `reply.size() - 2` of them read.
  announced_more[0] = 0xff;
  announced_more[1] = 0xff;
  std::vector<uint8_t> two = reply;
  // Three strings instead of one make the second message differ from the first, so taking the
  // wrong one would show in the comparison.
  const std::vector<uint8_t> second = Framed(Reply(3));
  two.insert(two.end(), second.begin(), second.end());
  // The header and question match the query, so MatchReply accepts the message and the failure
  // falls to decoding: the record announces 40 octets of data and four follow.
  const std::vector<uint8_t> overrun =
      TcpResponder::Framed(Packet()
                               .Header(kId, 0x8400, 1, 1, 0, 0)
                               .Name("example.com")
                               .U16(dns::kTypeTXT)
                               .U16(dns::kClassIN)
                               .Name("example.com")
                               .U16(dns::kTypeTXT)
                               .U16(dns::kClassIN)
                               .U32(300)
                               .U16(40)
                               .Raw("05787878")
                               .bytes());
  // What the overrun message must still yield beside its error: the header and question that were
  // decoded before the bad record.
  dns::Message unanswered = Reply(0);
  // The system picks the local port, so errors are matched as patterns, with the dots of the
  // addresses escaped. Each case appends its own cause.
  const std::string local =
      R"(read tcp 127\.0\.0\.1:[0-9]+->127\.0\.0\.5:53: )";
  struct Case {
    std::string name;
    TcpResponder::Answer answer;
    std::string err;  // a pattern; "" for none
    std::optional<dns::Message> reply;
  };
  // Where a wrong or empty message is followed by kHold, the server keeps the connection open. An
  // exchange that went on reading after that first message would end in "i/o timeout" instead of
  // the error expected here.
  const Case cases[] = {
      {"the reply in pieces",
       {{{milliseconds(0), {reply[0]}},
         {milliseconds(20),
          std::vector<uint8_t>(reply.begin() + 1, reply.begin() + 20)},
         {milliseconds(40),
          std::vector<uint8_t>(reply.begin() + 20, reply.end())}}},
       "",
       Reply()},
      {"reset after the query",
       {{}, End::kReset},
       local + "read: connection reset by peer",
       std::nullopt},
      {"closed after the query",
       {{}, End::kClose},
       local + "read: connection closed before a reply",
       std::nullopt},
      {"accepts and never answers",
       {{}, End::kHold},
       local + "i/o timeout",
       std::nullopt},
      {"drips an octet at a time",
       {drip, End::kHold},
       local + "i/o timeout",
       std::nullopt},
      {"a length of 65535, then less and a close",
       {{{milliseconds(0), announced_more}}, End::kClose},
       local + "read: connection closed after " +
           std::to_string(reply.size() - 2) + " of 65535 octets of the reply",
       std::nullopt},
      {"two messages: the first is the reply",
       {{{milliseconds(0), two}}},
       "",
       Reply()},
      {"a message that does not decode",
       {{{milliseconds(0), overrun}}},
       "dns: overflowing header size",
       unanswered},
      {"a reply to another query",
       {{{milliseconds(0), Framed(Reply(1, kId + 1))}}, End::kHold},
       "dns: not a reply to the query",
       std::nullopt},
      {"a message of no octets",
       {{{milliseconds(0), {0, 0}}}, End::kHold},
       "dns: short read",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing `c` by reference is enough, as the server is gone before the loop moves to the
    // next case.
    TcpResponder server("127.0.0.5",
                        [&c](std::span<const uint8_t>) { return c.answer; });
    // Without a listening server the exchange would fail for reasons that have nothing to do with
    // the case.
    ASSERT_EQ(server.error().message(), "");

    const Exchange x = ExchangeWith("127.0.0.5");

    if (c.err.empty()) {
      EXPECT_EQ(x.err.message(), "");
    } else {
      EXPECT_TRUE(std::regex_match(x.err.message(), std::regex(c.err)))
          << x.err.message();
    }
    // Checked apart from the error, because the message that does not decode has both an error and
    // a reply.
    if (c.reply) {
      ASSERT_NE(x.reply, nullptr);
      EXPECT_EQ(*x.reply, *c.reply);
    } else {
      EXPECT_EQ(x.reply, nullptr);
    }
    if (x.err.cause() == "i/o timeout") {
      // Only the lower bound is tested: a timeout must not come early, but a busy machine may
      // deliver it late.
      EXPECT_GE(x.rtt, kTimeout);
    }
    // The server accepts the connection in each of these cases, so even a failed exchange must
    // report its handshake time.
    EXPECT_GT(x.connect, Duration{0});
    EXPECT_LE(x.connect, x.rtt);
    // A failed exchange must not send its query a second time.
    EXPECT_EQ(server.queries().size(), 1u);
  }
}

TEST(TcpTransportTest, ReportsAConnectionThatFails) {
  // Nothing listens on 127.0.0.9: the host resets the handshake. No route
  // leads to 2001:db8::/32 in the test's namespace.
  const struct {
    std::string addr;
    std::string err;
  } cases[] = {
      {"127.0.0.9", "dial tcp 127.0.0.9:53: connect: connection refused"},
      {"2001:db8::1",
       "dial tcp [2001:db8::1]:53: connect: network is unreachable"},
      {"not-an-address", "dial tcp not-an-address:53: invalid IP address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr);
    const Exchange x = ExchangeWith(c.addr);
    EXPECT_EQ(x.err.message(), c.err);
    EXPECT_EQ(x.reply, nullptr);
    // No handshake was completed, so there is no time to report for one.
    EXPECT_EQ(x.connect, Duration{0});
  }
}

// TCP and UDP exchanges of different rounds share the loop.
TEST(TcpTransportTest, TcpAndUdpRoundsShareTheLoop) {
  // The slow server is given index 0 and the fast one index 1, so results delivered in the order
  // of the addresses instead of their completion would fail below.
  TcpResponder slow("127.0.0.6", Sends({{milliseconds(40), Framed(Reply())}}));
  TcpResponder fast("127.0.0.7", Sends({{milliseconds(0), Framed(Reply())}}));
  ASSERT_EQ(slow.error().message(), "");
  ASSERT_EQ(fast.error().message(), "");
  UdpTransport transport;
  std::vector<std::string> order;
  const std::string tcp_addrs[] = {"127.0.0.6", "127.0.0.7"};
  const std::string udp_addrs[] = {"127.0.0.9"};  // refused at once
  // Makes a callback that records a result as label, index, protocol and error; a success leaves
  // the error empty, so it reads "tcp0 tcp " with a trailing space. `what` is copied because the
  // callback outlives the argument.
  const auto note = [&order](const std::string& what) {
    return [&order, what](std::size_t i, Exchange x) {
      order.push_back(what + std::to_string(i) + " " +
                      std::string(ProtocolName(x.protocol)) + " " +
                      x.err.message());
    };
  };
  transport.ExchangeAll(Query(), tcp_addrs, Protocol::kTcp, kTimeout,
                        note("tcp"));
  transport.ExchangeAll(Query(), udp_addrs, kTimeout, note("udp"));
  EXPECT_TRUE(transport.Run([] { return false; }, std::chrono::seconds(10)));
  ASSERT_EQ(order.size(), 3u);
  // Only the delayed reply has a certain place, the last. The refused UDP exchange and the fast
  // TCP one may finish in either order, so the next check accepts both.
  EXPECT_EQ(order[2], "tcp0 tcp ");
  EXPECT_TRUE(order[0] == "tcp1 tcp " || order[1] == "tcp1 tcp ")
      << order[0] << " / " << order[1];
}

}  // namespace
}  // namespace zorvik::net
