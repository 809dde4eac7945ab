#include "net/reply_match.h"

#include <algorithm>
#include <cstddef>

#include "dns/coding.h"
#include "dns/message.h"

namespace zorvik::net {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kTypeAndClass = 4;
constexpr uint8_t kQr = 0x80;
constexpr uint8_t kMaxLabel = 63;

// The 16-bit field at `at` of `wire`, which holds it.
uint16_t U16(std::span<const uint8_t> wire, std::size_t at) {
  return dns::Reader(wire, at).U16();
}

// The octets of the first question (name, type, class); 0 when it does not
// fit in `wire` or its name holds anything but plain labels (a compression
// pointer there could only point into the header).
std::size_t QuestionSize(std::span<const uint8_t> wire) {
  std::size_t at = kHeaderSize;
  while (at < wire.size()) {
    const uint8_t len = wire[at];
    if (len > kMaxLabel) return 0;
    at += 1 + len;
    if (len == 0) {
      at += kTypeAndClass;
      return at <= wire.size() ? at - kHeaderSize : 0;
    }
  }
  return 0;
}

uint8_t Fold(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

// Whether the first questions are the same. Both names are plain labels of
// the same total length, so comparing them octet by octet with letters
// folded compares label lengths exactly (lengths are never letters) and
// label text without case.
bool SameQuestion(std::span<const uint8_t> query,
                  std::span<const uint8_t> reply) {
  const std::size_t size = QuestionSize(query);
  if (size == 0 || QuestionSize(reply) != size) return false;
  const auto q = query.subspan(kHeaderSize, size);
  const auto r = reply.subspan(kHeaderSize, size);
  const std::size_t name = size - kTypeAndClass;
  return std::equal(q.begin(), q.begin() + name, r.begin(),
                    [](uint8_t a, uint8_t b) { return Fold(a) == Fold(b); }) &&
         std::equal(q.begin() + name, q.end(), r.begin() + name);
}

// Whether the header's RCODE is an error: not NOERROR, NXDOMAIN or
// YXDOMAIN, the statuses that would make the reply an answer or a denial.
bool ErrorStatus(std::span<const uint8_t> header) {
  constexpr std::size_t kFlags = 2;
  const unsigned rcode = U16(header, kFlags) & 0xfu;
  return rcode != dns::kRcodeNoError && rcode != dns::kRcodeNXDomain &&
         rcode != dns::kRcodeYXDomain;
}

}  // namespace

ReplyMatch MatchReply(std::span<const uint8_t> query,
                      std::span<const uint8_t> datagram) {
  if (query.size() < kHeaderSize) return ReplyMatch::kOther;
  if (datagram.size() >= 2 && U16(datagram, 0) != U16(query, 0)) {
    return ReplyMatch::kOther;
  }
  if (datagram.size() < kHeaderSize) return ReplyMatch::kShort;
  if ((datagram[2] & kQr) == 0) return ReplyMatch::kOther;
  constexpr std::size_t kQdcount = 4;
  if (U16(datagram, kQdcount) == 0) {
    const bool matches = U16(query, kQdcount) == 0 || ErrorStatus(datagram);
    return matches ? ReplyMatch::kReply : ReplyMatch::kOther;
  }
  if (U16(query, kQdcount) == 0 || !SameQuestion(query, datagram)) {
    return ReplyMatch::kOther;
  }
  return ReplyMatch::kReply;
}

}  // namespace zorvik::net
