// Every error text of the message codec, each written once. The texts are
// part of the contract: tests, the trace report and the differential check
// compare them whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorvik::dns {

// Decoding.

// A datagram shorter than the 12-octet header.
inline Error ShortReadError() { return Error("dns: short read"); }
// A run of octets (a name's labels, a length-counted field) past the end.
inline Error BufferTooSmallError() {
  return Error("dns: buffer size too small");
}
// An integer field of `bits` bits past the end.
inline Error OverflowUnpackingError(std::size_t bits) {
  return Error("dns: overflow unpacking uint" + std::to_string(bits));
}
// RDATA reaching past the end of the message.
inline Error OverflowingHeaderSizeError() {
  return Error("dns: overflowing header size");
}
// Octets left in the RDATA after its type's last field.
inline Error BadRdlengthError() { return Error("dns: bad rdlength"); }
// A label type other than a length or a compression pointer.
inline Error BadRdataError() { return Error("dns: bad rdata"); }
inline Error TooManyPointersError() {
  return Error("dns: too many compression pointers");
}

// Decoding and encoding.

inline Error NameTooLongError() {
  return Error("dns: domain name exceeded 255 wire-format octets");
}

// Encoding.

inline Error RdataTooLongError() {
  return Error("dns: rdata longer than 65535 octets");
}
inline Error SectionTooLongError() {
  return Error("dns: more than 65535 entries in a section");
}
inline Error EmptyLabelError(std::string_view name) {
  return Error("dns: empty label in name \"" + std::string(name) + "\"");
}
inline Error LabelTooLongError(std::string_view name) {
  return Error("dns: label longer than 63 octets in \"" + std::string(name) +
               "\"");
}
inline Error BadEscapeError(std::string_view name) {
  return Error("dns: bad escape in name \"" + std::string(name) + "\"");
}

}  // namespace zorvik::dns
