/*
 * Checks the request parsers on literal request heads, with no socket or server. One table drives
 * the base, hash and file name parsers through parse() and compares the resulting fields; the
 * other tests cover the pair count, the keep-alive decision and the -1 result for malformed heads.
 */
#include "kernel/LocalIO/CVmWebServerRequestParser.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "kernel/LocalIO/CVmWebServerRequestFileNameParser.h"
#include "kernel/LocalIO/CVmWebServerRequestHashParser.h"

namespace {

// Selects which parser a table row runs, since the path fields depend on the subclass.
enum class Kind { kPlain, kHash, kFileName };

// Returns the base type; parse() is virtual, so the row's subclass still does the parsing.
std::unique_ptr<CVmWebServerRequestParser> make(Kind kind) {
  switch (kind) {
  case Kind::kHash:
    return std::make_unique<CVmWebServerRequestHashParser>();
  case Kind::kFileName:
    return std::make_unique<CVmWebServerRequestFileNameParser>();
  default:
    return std::make_unique<CVmWebServerRequestParser>();
  }
}

// One row: a head, the parser that reads it, and the fields to look up afterwards. Fields that a
// row does not list are not checked.
struct FieldCase {
  const char* name;
  Kind kind;
  std::string head;
  // Expected fields; a value of "<absent>" means the field must be missing.
  std::map<std::string, std::string> fields;
};

// Compared by content, because the map's values are std::string; no row may expect this text as a
// real value.
const char* kAbsent = "<absent>";

// The rows pin down precedence as well as splitting: query over header, path over query, and a
// Range field that survives only when it could be split.
TEST(WebRequestParser, FieldsFromHeadQueryRangeAndPath) {
  const FieldCase cases[] = {
      {"query empty last value", Kind::kPlain, "GET /flash?a=1&b= HTTP/1.0\r\n\r\n",
       {{"a", "1"}, {"b", ""}}},
      {"query empty first value", Kind::kPlain, "GET /flash?a=&b=2 HTTP/1.0\r\n\r\n",
       {{"a", ""}, {"b", "2"}}},
      {"piece without = joins next name", Kind::kPlain, "GET /flash?a&b=1 HTTP/1.0\r\n\r\n",
       {{"a&b", "1"}, {"a", kAbsent}}},
      {"no percent decoding", Kind::kPlain, "GET /flash?x=%41+b HTTP/1.0\r\n\r\n",
       {{"x", "%41+b"}}},
      {"query overrides header any case", Kind::kPlain,
       "GET /flash?connection=q HTTP/1.0\r\nConnection: h\r\n\r\n", {{"Connection", "q"}}},
      {"open range", Kind::kPlain, "GET /movie HTTP/1.0\r\nRange: bytes=100-\r\n\r\n",
       {{"range_begin", "100"}, {"range_end", "0"}, {"Range", "bytes=100-"}}},
      {"suffix range as defined", Kind::kPlain, "GET /movie HTTP/1.0\r\nRange: bytes=-500\r\n\r\n",
       {{"range_begin", "0"}, {"range_end", "500"}}},
      {"range without bytes= erased", Kind::kPlain,
       "GET /movie HTTP/1.0\r\nRange: items=0-5\r\n\r\n",
       {{"Range", kAbsent}, {"range_begin", kAbsent}, {"range_end", kAbsent}}},
      {"range without dash erased", Kind::kPlain, "GET /movie HTTP/1.0\r\nRange: bytes=5\r\n\r\n",
       {{"Range", kAbsent}, {"range_begin", kAbsent}}},
      {"hash from path cut at dot", Kind::kHash,
       "GET /livestream/ABCDEF.m3u8?codec=ts HTTP/1.0\r\n\r\n",
       {{"task_hash", "ABCDEF"}, {"codec", "ts"}}},
      {"hash path overrides query", Kind::kHash,
       "GET /movie/PATH.mp4?task_hash=QUERY&movie_index=0 HTTP/1.0\r\n\r\n",
       {{"task_hash", "PATH"}, {"movie_index", "0"}}},
      {"hash from query without second segment", Kind::kHash,
       "GET /movie?task_hash=X HTTP/1.0\r\n\r\n", {{"task_hash", "X"}}},
      {"file name and type", Kind::kFileName, "GET /test.js HTTP/1.0\r\n\r\n",
       {{"file_name", "test.js"}, {"file_type", "js"}}},
      {"file name keeps query", Kind::kFileName, "GET /ad/x.swf?a=1 HTTP/1.0\r\n\r\n",
       {{"file_name", "x.swf?a=1"}, {"file_type", "swf?a=1"}, {"a", "1"}}},
      {"file without extension", Kind::kFileName, "GET /ad/banner HTTP/1.0\r\n\r\n",
       {{"file_name", "banner"}, {"file_type", kAbsent}}},
      {"bytes after head ignored", Kind::kPlain,
       "GET /flash?a=1 HTTP/1.0\r\n\r\nGET /flash?b=2 HTTP/1.0\r\n\r\n", {{"a", "1"}, {"b", kAbsent}}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto parser = make(c.kind);
    // A failed parse ends the whole test here, while a wrong field below is reported and the
    // remaining rows still run.
    ASSERT_EQ(parser->parse(c.head), 0);
    for (const auto& [name, value] : c.fields) {
      if (value == kAbsent) {
        EXPECT_FALSE(parser->has_field(name)) << name;
      } else {
        EXPECT_EQ(parser->field(name), value) << name;
      }
    }
  }
}

// The calls share one parser and its fields pile up, which does no harm because only the returned
// counts are compared.
TEST(WebRequestParser, QueryCountStopsAtEmptyTrailingValue) {
  CVmWebServerRequestParser parser;
  EXPECT_EQ(parser.parse_query("a=1&b="), 2);
  // The first '=' is at 0, equal to start, so the loop never begins and c=3 is not counted either.
  EXPECT_EQ(parser.parse_query("=x&c=3"), 0); // no name before the first '='
  EXPECT_EQ(parser.parse_query("c=3&d=4&e=5"), 3);
}

TEST(WebRequestParser, KeepAliveState) {
  // Both HTTP versions appear with and without a Connection field: the version decides only when
  // the field is missing, and the field overrides it in both directions.
  const std::pair<std::string, bool> cases[] = {
      {"GET /a HTTP/1.1\r\n\r\n", true},
      {"GET /a HTTP/1.0\r\n\r\n", false},
      {"GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", false},
      {"GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
  };
  for (const auto& [head, keep] : cases) {
    // A new parser for each head, so that a Connection field from one case cannot decide the next.
    CVmWebServerRequestParser parser;
    ASSERT_EQ(parser.parse(head), 0);
    EXPECT_EQ(parser.keep_alive_state(), keep) << head;
  }
}

TEST(WebRequestParser, MalformedHeadsAreRefusedNotThrown) {
  // The request line before this field is valid, so the refusal has to come from reading the
  // fields.
  const std::string long_name(300, 'n');
  // The last head needs its explicit length of 8, four NULs and two line ends; without it the
  // string would stop at the first NUL and be empty.
  const std::string cases[] = {
      "GET /a\r\n\r\n",                                   // no version
      "GET /a HTTP/1.0\r\n" + long_name + ": v\r\n\r\n",  // field name over the limit
      std::string("\0\0\0\0\r\n\r\n", 8),
  };
  for (const std::string& head : cases) {
    // The subclass is used so that the test also covers its early return, which hands on the base
    // parser's -1.
    CVmWebServerRequestHashParser parser;
    EXPECT_EQ(parser.parse(head), -1) << head;
  }
}

} // namespace
