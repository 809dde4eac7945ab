#include "cli/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace zorvik::cli {
namespace {

TEST(JsonWriterTest, NestedContainersAndCommas) {
  JsonWriter json;
  json.BeginObject()
      .Key("a")
      .Int(-7)
      .Key("b")
      .BeginArray()
      .String("x")
      .Null()
      .Bool(true)
      .Bool(false)
      .BeginObject()
      .EndObject()
      .BeginArray()
      .EndArray()
      .EndArray()
      .Key("c")
      .BeginObject()
      .Key("d")
      .Int(9007199254740993)
      .EndObject()
      .EndObject();
  EXPECT_EQ(
      json.Text(),
      R"({"a":-7,"b":["x",null,true,false,{},[]],"c":{"d":9007199254740993}})");
}

// Every text comes out as the JSON library writes it, so readers of either
// see the same string.
TEST(JsonWriterTest, TextIsEscapedAsTheJsonLibraryWritesIt) {
  const std::string texts[] = {
      "plain",
      "quote \" backslash \\ slash /",
      "\b\f\n\r\t",
      std::string("\x00\x01\x1f\x7f", 4),
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "bad \xff byte",
      "cut \xe2\x82",
      "cut \xe2\x82x and \xf0\x9f\x98 and \x80\x80",
      "overlong \xc0\xaf",
      "surrogate \xed\xa0\x80",
  };
  using Json = nlohmann::ordered_json;
  for (const std::string& text : texts) {
    JsonWriter json;
    json.String(text);
    EXPECT_EQ(json.Text(),
              Json(text).dump(-1, ' ', false, Json::error_handler_t::replace))
        << text;
  }
}

}  // namespace
}  // namespace zorvik::cli
