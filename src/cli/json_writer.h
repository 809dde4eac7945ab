// A writer of one compact JSON text into a string, without a document tree:
// what it holds is one string and one stack of flags, so running out of
// memory half-way unwinds without allocating again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::cli {

class JsonWriter {
 public:
  // Containers: each Begin has its End; within an object every value follows
  // a Key.
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);

  // Text: '"', '\' and control characters escaped (\b \f \n \r \t, else
  // \u00xx), valid UTF-8 as it is, and each invalid sequence (its longest
  // invalid prefix) replaced by one U+FFFD.
  JsonWriter& String(std::string_view text);
  JsonWriter& Int(int64_t value);
  JsonWriter& Null();
  JsonWriter& Bool(bool value);

  // The text written so far.
  const std::string& Text() const { return out_; }

 private:
  // A comma before every value of a container but the first.
  void Separate();

  std::string out_;
  std::vector<bool> has_items_;  // per open container
  bool after_key_ = false;
};

}  // namespace zorvik::cli
