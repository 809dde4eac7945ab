#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace zorvik {
namespace {

TEST(Error, EmptyIsSuccess) {
  Error e;
  EXPECT_TRUE(e.ok());
  EXPECT_FALSE(e);
  EXPECT_EQ("", e.message());
}

TEST(Error, PlainErrorShowsItsMessageAsCause) {
  Error e("dns: short read");
  EXPECT_FALSE(e.ok());
  EXPECT_FALSE(e.network());
  EXPECT_EQ("dns: short read", e.cause());
}

TEST(Error, NetworkErrorTexts) {
  Error dial = Error::Network("dial", "", "[2001:db8::1]:53",
                              "connect: network is unreachable");
  EXPECT_EQ("dial udp [2001:db8::1]:53: connect: network is unreachable",
            dial.message());
  EXPECT_EQ("connect: network is unreachable", dial.cause());

  Error read = Error::Network("read", "127.0.0.1:40001", "203.0.113.1:53",
                              "i/o timeout");
  EXPECT_EQ("read udp 127.0.0.1:40001->203.0.113.1:53: i/o timeout",
            read.message());
  EXPECT_EQ("i/o timeout", read.cause());
  EXPECT_TRUE(read.network());

  Error tcp = Error::Network("read", "[::1]:40001", "[::1]:53",
                             "read: connection reset by peer", "tcp");
  EXPECT_EQ("read tcp [::1]:40001->[::1]:53: read: connection reset by peer",
            tcp.message());
  EXPECT_EQ("read: connection reset by peer", tcp.cause());
}

TEST(Error, PrefixKeepsTheCause) {
  Error e = Error("dns: bad rdata").Prefixed("bad question name: ");
  EXPECT_EQ("bad question name: dns: bad rdata", e.message());
  Error n = Error::Network("read", "", "1.2.3.4:53", "x").Prefixed("p: ");
  EXPECT_EQ("x", n.cause());
}

TEST(Error, ErrnoTextIsTheSystemsDescriptionInLowerCase) {
  const struct {
    int errnum;
    std::string text;
  } cases[] = {
      {ECONNREFUSED, "connection refused"},
      {ENETUNREACH, "network is unreachable"},
      {EMFILE, "too many open files"},
      {EHOSTUNREACH, "no route to host"},
      {-1, "unknown error -1"},
      {100000, "unknown error 100000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrnoText(c.errnum), c.text) << c.errnum;
  }
}

}  // namespace
}  // namespace zorvik
