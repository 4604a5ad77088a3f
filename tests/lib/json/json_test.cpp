#include "json/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

json::Document parse(std::string_view text) {
  auto doc = json::Document::parse(text);
  if (!doc) {
    ADD_FAILURE() << text << ": " << doc.error();
    return std::move(json::Document::parse("null").value());
  }
  return std::move(doc).value();
}

TEST(JsonDocument, ReadsExactlyOneValueWithWhiteSpaceAround) {
  for (const char* text : {"{}", " \t\r\n{\"a\":[1,2]} \n", "null", "\"x\"", "0", "[]"}) {
    EXPECT_TRUE(json::Document::parse(text).has_value()) << text;
  }
  EXPECT_EQ(parse(" {\"a\":[1,\"b\"]}\n").root(), json::Value::parse(R"({"a":[1,"b"]})"));
}

TEST(JsonDocument, RefusesAnythingButOneValue) {
  const std::string_view invalid[] = {
      "",
      " \n",
      "\xEF\xBB\xBF{}",
      "{} x",
      "{}{}",
      "{},",
      "\f{}",
      "[1,]",
      "{'a':1}",
      "/* comment */ {}",
      "{\"a\":\"\xff\"}",
      "\"\xed\xa0\x80\"",
      R"("\ud800")",
      "1e400",
      std::string_view("{}\0", 3),
      std::string_view("{}\0x", 4),
      std::string_view("[1\0]", 5),
  };
  for (const auto text : invalid) {
    EXPECT_FALSE(json::Document::parse(text).has_value()) << text;
  }
}

TEST(JsonDocument, KeepsMinusZeroAsAFloat) {
  const auto doc = parse("-0");
  ASSERT_TRUE(doc.root().is_number_float());
  EXPECT_TRUE(std::signbit(doc.root().get<double>()));
}

TEST(JsonDocument, RemembersRepeatedKeysPerObject) {
  const auto doc = parse(R"({"pid":1,"pid":2,"x":{"y":1,"y":2},"z":[{"w":0,"w":1}]})");
  const auto& root = doc.root();
  EXPECT_TRUE(doc.repeated(root, "pid"));
  EXPECT_EQ(root["pid"], 2);
  EXPECT_FALSE(doc.repeated(root, "x"));
  EXPECT_TRUE(doc.repeated(root["x"], "y"));
  EXPECT_TRUE(doc.repeated(root["z"][0], "w"));
  EXPECT_FALSE(doc.repeated(root["z"], "w"));

  // The replaced object's memory must not leak into the one that replaced it.
  const auto replaced = parse(R"({"a":{"x":1,"x":2},"a":{"x":3}})");
  EXPECT_FALSE(replaced.repeated(replaced.root()["a"], "x"));
  EXPECT_EQ(replaced.root()["a"]["x"], 3);
}

std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonDocument, RefusesNestingDeeperThanTheLimit) {
  const auto column = [](std::size_t line, std::size_t column) {
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": syntax error while parsing value - nesting deeper than " +
           std::to_string(json::kMaxDepth) + " levels";
  };
  const std::string at_limit = nested(json::kMaxDepth);
  const std::string objects = nested(json::kMaxDepth - 1, "{\"a\":", "}", "0");
  const struct {
    std::string text;
    std::string error;  // empty when the text parses
  } cases[] = {
      {at_limit, ""},
      {"{\"a\":" + objects + "}", ""},
      // Brackets inside strings are no nesting.
      {"[\"" + nested(1000) + "\\\"[\"]", ""},
      {nested(json::kMaxDepth + 1), column(1, json::kMaxDepth + 1)},
      {"{\"a\":{\"a\":" + objects + "}}", column(1, 5 * json::kMaxDepth + 1)},
      {"{\"x\": \"[{\",\n \"y\": " + nested(json::kMaxDepth) + "}", column(2, 6 + json::kMaxDepth)},
      {nested(150'000), column(1, json::kMaxDepth + 1)},
      {R"({"main":)" + nested(1'000'000) + "}", column(1, 8 + json::kMaxDepth)},
      // An earlier fault is reported as it stands.
      {"[x" + nested(json::kMaxDepth + 1), "parse error at line 1, column 2"},
  };
  for (const auto& c : cases) {
    const auto doc = json::Document::parse(c.text);
    const auto shown = c.text.substr(0, 40);
    if (c.error.empty()) {
      EXPECT_TRUE(doc.has_value()) << shown << ": " << doc.error();
      continue;
    }
    ASSERT_FALSE(doc.has_value()) << shown;
    EXPECT_TRUE(doc.error().starts_with(c.error)) << shown << ": " << doc.error();
  }
}

TEST(JsonDocument, GivesUpItsRootByMove) {
  auto doc = parse(R"({"a":[1,{"b":null}],"a":2})");
  const json::Value* object = &doc.root()["a"];
  json::Value root = std::move(doc).take_root();
  EXPECT_EQ(root, json::Value::parse(R"({"a":2})"));
  EXPECT_EQ(&root["a"], object);
}

struct RecordCase {
  std::string text;
  std::string error;  // empty when the record reads
};

TEST(JsonRecord, ReadsObjectAndArrayFormsByTheRules) {
  const RecordCase cases[] = {
      {R"({"pid":1,"url":"u"})", ""},
      {R"({"url":"u","extra":[1,{}],"pid":1,"extra":null})", ""},
      {R"([1,"u"])", ""},
      {R"({"pid":1})", "missing field `url`"},
      {R"({"PID":1,"url":"u"})", "missing field `pid`"},
      {R"({"pid":1,"url":"u","pid":1})", "duplicate field `pid`"},
      {R"([1])", "invalid length 1, expected struct DaemonFile with 2 elements"},
      {R"([1,"u",3])", "invalid length 3, expected struct DaemonFile with 2 elements"},
      {R"("x")", R"(invalid type: string "x", expected struct DaemonFile)"},
      {R"(null)", "invalid type: null, expected struct DaemonFile"},
  };
  for (const auto& c : cases) {
    const auto doc = parse(c.text);
    const auto fields = json::read_record(doc.root(), "DaemonFile", {{"pid"}, {"url"}}, &doc);
    if (c.error.empty()) {
      ASSERT_TRUE(fields.has_value()) << c.text << ": " << fields.error();
      EXPECT_EQ(*(*fields)[0], 1) << c.text;
      EXPECT_EQ(*(*fields)[1], "u") << c.text;
    } else {
      ASSERT_FALSE(fields.has_value()) << c.text;
      EXPECT_EQ(fields.error(), c.error);
    }
  }
}

TEST(JsonRecord, LeavesOptionalFieldsOutAndSeesNoRepeatsWithoutItsDocument) {
  const auto doc = parse(R"({"version":"1","version":"2"})");
  const auto fields =
      json::read_record(doc.root(), "Release", {{"version", false}, {"name", false}});
  ASSERT_TRUE(fields.has_value()) << fields.error();
  EXPECT_EQ(*(*fields)[0], "2");
  EXPECT_EQ((*fields)[1], nullptr);
}

TEST(JsonScalars, ReadsU32OnlyFromPlainIntegersInRange) {
  EXPECT_EQ(json::read_u32(parse("0").root()).value_or(1), 0u);
  EXPECT_EQ(json::read_u32(parse("4294967295").root()).value_or(0), 4294967295u);
  const std::pair<std::string, std::string> invalid[] = {
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"-0", "invalid type: floating point `-0.0`, expected u32"},
      {"1.0", "invalid type: floating point `1.0`, expected u32"},
      {"1e0", "invalid type: floating point `1.0`, expected u32"},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u32"},
      {R"("5")", R"(invalid type: string "5", expected u32)"},
  };
  for (const auto& [text, message] : invalid) {
    const auto n = json::read_u32(parse(text).root());
    ASSERT_FALSE(n.has_value()) << text;
    EXPECT_EQ(n.error(), message);
  }
}

TEST(JsonScalars, ReadsStringsWithTheirEscapesDecoded) {
  EXPECT_EQ(json::read_string(parse(R"("a\nb\u00e9\ud83d\ude00")").root()).value_or(""),
            "a\nb\xc3\xa9\xf0\x9f\x98\x80");
  const std::pair<std::string, std::string> invalid[] = {
      {"5", "invalid type: integer `5`, expected a string"},
      {"-5", "invalid type: integer `-5`, expected a string"},
      {"null", "invalid type: null, expected a string"},
      {"true", "invalid type: boolean `true`, expected a string"},
      {"1.5", "invalid type: floating point `1.5`, expected a string"},
      {"[]", "invalid type: sequence, expected a string"},
      {"{}", "invalid type: map, expected a string"},
  };
  for (const auto& [text, message] : invalid) {
    const auto s = json::read_string(parse(text).root());
    ASSERT_FALSE(s.has_value()) << text;
    EXPECT_EQ(s.error(), message);
  }
}

TEST(JsonScalars, DescribesFloatsAndStringsReadably) {
  const std::pair<std::string, std::string> cases[] = {
      {"1e300", "floating point `1e300`"},
      {"1.5e300", "floating point `1.5e300`"},
      {"0.001", "floating point `0.001`"},
      {"1e-7", "floating point `1e-7`"},
      {"-2.5e-10", "floating point `-2.5e-10`"},
      {"123.456", "floating point `123.456`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"1e16", "floating point `1e16`"},
      {R"("a\"b\\c\u0001\u007f\u0085 é")", R"(string "a\"b\\c\u{1}\u{7f}\u{85} é")"},
      {R"("tab\there")", R"(string "tab\there")"},
  };
  for (const auto& [text, description] : cases) {
    EXPECT_EQ(json::describe(parse(text).root()), description) << text;
  }
}

TEST(JsonQuote, WritesAStringLiteral) {
  EXPECT_EQ(json::quote("halvorine-app:update"), R"("halvorine-app:update")");
  EXPECT_EQ(json::quote("a\"b\\c\n\x01\xc3\xa9</script>"), R"("a\"b\\c\n\u0001é</script>")");
  EXPECT_EQ(json::quote("\xff"), "\"\xef\xbf\xbd\"");
  // What quote() writes reads back as the same text.
  const std::string text = "line\r\n\ttab \"quoted\" \\ \x1f end";
  EXPECT_EQ(json::read_string(parse(json::quote(text)).root()).value_or(""), text);
}

}  // namespace
