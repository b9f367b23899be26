#include "segacopier/core/json.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace segacopier {
namespace {

using Form = Json::Form;

TEST(Json, Scalars) {
  struct Case {
    const char* what;
    Json value;
    const char* text;
  };
  const Case cases[] = {
      {"null", Json(), "null"},
      {"true", Json::boolean(true), "true"},
      {"false", Json::boolean(false), "false"},
      {"zero", Json::number(0), "0"},
      {"a negative number", Json::number(std::int64_t{-917504}), "-917504"},
      {"the largest 64-bit size", Json::number(UINT64_MAX), "18446744073709551615"},
      {"a decimal", Json::decimal("1.5"), "1.5"},
      {"a string", Json::string("thor.1"), "\"thor.1\""},
      {"quotes, backslashes and controls escaped", Json::string("a\"b\\c\x01\x7F"),
       "\"a\\\"b\\\\c\\u0001\\u007f\""},
      // The layout's lines are the only line breaks in the text.
      {"a line break escaped", Json::string("a\nb\r"), "\"a\\u000ab\\u000d\""},
      {"bytes that are not UTF-8 made U+FFFD", Json::string("g\xFF"), "\"g\xEF\xBF\xBD\""},
      {"an empty string or null: empty", Json::string_or_null(""), "null"},
      {"an empty string or null: text", Json::string_or_null("x"), "\"x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.text(), c.text) << c.what;
}

TEST(Json, TextsThatAreNotUtf8CarryTheirExactBytesBeside) {
  EXPECT_EQ(Json::object(Form::one_line).add_text("name", "thor.1").text(),
            "{\"name\": \"thor.1\"}");
  EXPECT_EQ(Json::object(Form::one_line).add_text("name", "g\xFF").text(),
            "{\"name\": \"g\xEF\xBF\xBD\", \"name_hex\": \"67ff\"}");
  // Over several lines, the hex member stays on the line of its text.
  EXPECT_EQ(Json::object().add_text("source", "g\xFF").add("size", Json::number(2)).text("  "),
            "{\n"
            "    \"source\": \"g\xEF\xBF\xBD\", \"source_hex\": \"67ff\",\n"
            "    \"size\": 2\n"
            "  }");
  // An empty text is UTF-8: no hex member.
  EXPECT_EQ(Json::object(Form::one_line).add_text("modem", "").text(), "{\"modem\": \"\"}");
}

TEST(Json, ArraysOfStrings) {
  EXPECT_EQ(Json::strings({}).text("  "), "[]");
  EXPECT_EQ(Json::strings({"a", "b\x01"}).text("  "), "[\n    \"a\",\n    \"b\\u0001\"\n  ]");
  EXPECT_EQ(Json::strings({}, Form::one_line).text(), "[]");
  EXPECT_EQ(Json::strings({"Japan", "Europe"}, Form::one_line).text(), "[\"Japan\", \"Europe\"]");
}

// A report as info --json prints it: an object a member a line, holding
// objects and arrays of both forms, each level two blanks further in.
TEST(Json, NestedValuesAreIndentedByTheirLevel) {
  Json files = Json::array();
  files.push(Json::object(Form::one_line)
                 .add("name", Json::string("thor.1"))
                 .add("size", Json::number(8192))
                 .add("header", Json()));
  files.push(Json::object(Form::one_line).add("name", Json::string("thor.2")));
  Json report = Json::object();
  report.add("files", files)
      .add("game_header",
           Json::object().add("rom", Json::object(Form::one_line)
                                         .add("start", Json::string("0x00000000"))
                                         .add("names", Json::strings({"a"}, Form::one_line))))
      .add("findings", Json::strings({}))
      .add("empty", Json::object())
      .add("ok", Json::boolean(true));
  EXPECT_EQ(report.text("  "),
            "{\n"
            "    \"files\": [\n"
            "      {\"name\": \"thor.1\", \"size\": 8192, \"header\": null},\n"
            "      {\"name\": \"thor.2\"}\n"
            "    ],\n"
            "    \"game_header\": {\n"
            "      \"rom\": {\"start\": \"0x00000000\", \"names\": [\"a\"]}\n"
            "    },\n"
            "    \"findings\": [],\n"
            "    \"empty\": {},\n"
            "    \"ok\": true\n"
            "  }");
  // A value written over several lines, placed at each level in turn.
  const Json names = Json::strings({"a"});
  EXPECT_EQ(Json::object().add("x", Json::object().add("names", names)).text(),
            "{\n  \"x\": {\n    \"names\": [\n      \"a\"\n    ]\n  }\n}");
  // With no indent given, the outermost value starts at the margin.
  EXPECT_EQ(Json::array().push(Json::number(1)).push(Json()).text(), "[\n  1,\n  null\n]");
}

// A value is copied whole: adding to the copy leaves the original as it was.
TEST(Json, ValuesAreCopiedWhole) {
  Json a = Json::object(Form::one_line).add("x", Json::number(1));
  Json b = a;
  b.add("y", Json::number(2));
  EXPECT_EQ(a.text(), "{\"x\": 1}");
  EXPECT_EQ(b.text(), "{\"x\": 1, \"y\": 2}");
}

}  // namespace
}  // namespace segacopier
