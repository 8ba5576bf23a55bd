// Safe JSON: well-formed input becomes platform values; hostile input gives
// nothing and never throws.
#include "app/Utility/SafeParser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One object covers the scalar kinds and both containers, nested inside each other; the last two
// checks take an array as root and the entry point for bytes.
TEST(SafeParserTest, ParsesEveryKind) {
  const auto v = SafeParser::JSONObjectWithString(
      R"({"s":"中","i":-3,"big":18446744073709551615,"r":2.5,"t":true,"n":null,"a":[1,{"k":"v"}]})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["s"], pf::Value("中"));
  EXPECT_EQ((*v)["i"], pf::Value(-3));
  // One less than 2^64 is beyond int64, so the number has to arrive as a real.
  EXPECT_TRUE((*v)["big"].if_double());
  EXPECT_EQ((*v)["r"], pf::Value(2.5));
  EXPECT_EQ((*v)["t"], pf::Value(true));
  EXPECT_TRUE((*v)["n"].is_nil());
  ASSERT_TRUE((*v)["a"].if_array());
  EXPECT_EQ((*(*v)["a"].if_array())[1]["k"], pf::Value("v"));
  EXPECT_EQ(SafeParser::JSONObjectWithString("[1,2]"), pf::Value(pf::Array{1, 2}));
  const std::string text = R"({"x":1})";
  EXPECT_EQ(SafeParser::JSONObjectWithData(pf::Data(text.begin(), text.end())), pf::Value(pf::Dictionary{{"x", 1}}));
}

TEST(SafeParserTest, HostileInputGivesNothing) {
  // Far deeper than kMaxDepth, so the reader must give up by its limit before the recursion uses
  // up the stack.
  const std::string deep(100000, '[');
  // The string built with length 7 keeps its embedded null; without the length it would end after
  // "[1,".
  const std::string cases[] = {
      "[1,",         "",           "{",          "{\"a\":}",      "nul",     "{\"a\":1} trailing",
      "\"unterminated", "[1,2,]x", "{'a':1}",    deep,            "\xff\xfe", std::string("[1,\0 2]", 7),
      "NaN",         "[1e99999]x",
  };
  for (const auto& text : cases) {
    std::string error;
    EXPECT_EQ(SafeParser::JSONObjectWithDataWithCatchException(text, &error), std::nullopt) << text.substr(0, 20);
    // Each refusal must also give a reason, even for the empty text.
    EXPECT_FALSE(error.empty()) << text.substr(0, 20);
  }
  // The two quotes put this text two bytes over the limit, so it is refused by size although it is
  // well formed.
  std::string huge = "\"" + std::string(SafeParser::kMaxBytes, 'a') + "\"";
  EXPECT_EQ(SafeParser::JSONObjectWithString(huge), std::nullopt);
}

TEST(SafeParserTest, SplitInputNeverParsesAsTheWhole) {
  const std::string text = R"({"retcode":"200","data":{"list":[1,2,3],"name":"x"}})";
  ASSERT_TRUE(SafeParser::JSONObjectWithString(text));
  // Each proper prefix, from the empty one to the one lacking just the final brace, leaves the
  // root object unclosed.
  for (size_t cut = 0; cut < text.size(); ++cut)
    EXPECT_EQ(SafeParser::JSONObjectWithString(text.substr(0, cut)), std::nullopt) << cut;
}

TEST(SafeParserTest, WritesPrettyJsonAndRefusesWhatJsonCannotHold) {
  const pf::Value tree(pf::Dictionary{{"a", pf::Array{1, "x", true}}, {"b", pf::Dictionary{{"c", 2.5}}}});
  const auto text = SafeParser::stringWithJSONObject(tree);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find('\n'), std::string::npos);
  // Reading the text back must give an equal tree, so integers, reals and booleans keep their
  // kinds.
  EXPECT_EQ(SafeParser::JSONObjectWithString(*text), tree);
  EXPECT_EQ(SafeParser::dataWithJSONObject(pf::Value(pf::Data{1, 2})), std::nullopt);
  EXPECT_EQ(SafeParser::dataWithJSONObject(pf::Value(pf::Date{1.0})), std::nullopt);
  EXPECT_EQ(SafeParser::stringWithJSONObject(pf::Value(std::nan(""))), std::nullopt);
}

} // namespace
