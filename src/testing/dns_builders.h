// Hand-assembled DNS datagrams for tests, including malformed ones that the
// encoder would never write.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::testing {

// The octets written in `hex` (dns::ParseHex: pairs of hex digits, blanks
// and line breaks ignored). Aborts the test binary on any other character
// or an odd digit count.
std::vector<uint8_t> Hex(std::string_view hex);

// Lower-case hex of `octets`, two digits per octet, without blanks.
std::string ToHex(std::span<const uint8_t> octets);

// Appends fields in wire order: Packet().Header(...).Name("a.b").U16(1)...
class Packet {
 public:
  // ID, the two flag octets as one number, and the four section counts.
  Packet& Header(uint16_t id, uint16_t flags, uint16_t qd, uint16_t an,
                 uint16_t ns, uint16_t ar);
  // Plain dotted labels without escapes, written uncompressed with the
  // final root octet; "." is the root alone.
  Packet& Name(std::string_view dotted);
  // A compression pointer to `offset`.
  Packet& Pointer(uint16_t offset);
  Packet& U8(uint8_t v);
  Packet& U16(uint16_t v);
  Packet& U32(uint32_t v);
  Packet& Raw(std::string_view hex);
  // Owner name, type, class, TTL, RDLENGTH from `rdata_hex`, and the RDATA.
  Packet& Record(std::string_view owner, uint16_t type, uint16_t klass,
                 uint32_t ttl, std::string_view rdata_hex);

  std::size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace zorvik::testing

namespace zorvik::dns {
struct Message;
struct Record;
// Readable gtest output for failed comparisons of messages and records.
void PrintTo(const Message& msg, std::ostream* os);
void PrintTo(const Record& rr, std::ostream* os);
}  // namespace zorvik::dns
