/*
 * Checks the bencode decoder from the outside: the first value's kind, length and error for a
 * table of inputs, dictionary lookup, the reported cause and offset of failures, and the link
 * between values and input bytes. The remaining tests stress its limits with deep nesting, cut
 * documents and random bytes. Inputs are kept in named variables that outlive the checks, because
 * the decoded values point into them.
 */
#include "VM/VmBEncode.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

// `ok` judges the whole input while the other fields judge only the first value, so the two can
// disagree when bytes follow it.
struct decode_case {
  const char* input;
  bool ok;
  int32_t kind;   // kind of the first top-level value
  int32_t length; // its length
  int32_t error;  // its error
};

class BEncodeCases : public ::testing::TestWithParam<decode_case> {};

TEST_P(BEncodeCases, DecodesFirstValue) {
  const decode_case& c = GetParam();
  CBEncode decoder;
  // A named string is required: decode() deletes its overload for temporaries, and the values read
  // below point into this buffer.
  const std::string input = c.input;
  EXPECT_EQ(decoder.decode(input), c.ok) << c.input;
  // A failed value is kept in m_values too, so the failing rows can be inspected like the others.
  ASSERT_FALSE(decoder.m_values.empty());
  const auto& v = *decoder.m_values.front();
  EXPECT_EQ(v.m_kind, c.kind);
  EXPECT_EQ(v.m_length, c.length);
  EXPECT_EQ(v.m_error, c.error);
}

// For a failed value the length is what was read before the fault: "i-1e" stops after the "i" (1),
// "5:spam" after the digit (1), and "d3:fooi1x" after "d", "3:foo" and "i1" (1 + 5 + 2 = 8). In
// the last row the dictionary is complete with 13 bytes and error 0, yet decode() is false because
// the newline fails as a second value.
INSTANTIATE_TEST_SUITE_P(
    Table, BEncodeCases,
    ::testing::Values(decode_case{"i42e", true, 2, 4, 0}, decode_case{"ie", true, 2, 2, 0},
                      decode_case{"i0042e", true, 2, 6, 0},
                      decode_case{"i12345678901234567890e", false, 2, 20, 2},
                      decode_case{"i9223372036854775807e", true, 2, 21, 0},
                      decode_case{"i9999999999999999999e", false, 2, 20, 2},
                      decode_case{"i-1e", false, 2, 1, 2}, decode_case{"i42", false, 2, 3, 2},
                      decode_case{"4:spam", true, 1, 6, 0}, decode_case{"5:spam", false, 1, 1, 1},
                      decode_case{"0:", true, 1, 2, 0},
                      decode_case{"9999999999999999999:x", false, 1, 19, 1}, decode_case{"x", false, 1, 0, 1},
                      decode_case{"le", true, 3, 2, 0}, decode_case{"de", true, 4, 2, 0},
                      decode_case{"l4:spami3ee", true, 3, 11, 0},
                      decode_case{"l4:spam", false, 3, 7, 3},
                      decode_case{"d3:bar4:spam3:fooi42ee", true, 4, 22, 0},
                      decode_case{"d3:foo", false, 4, 6, 4}, decode_case{"d3:fooi1x", false, 4, 8, 4},
                      decode_case{"d3:bar4:spame\n", false, 4, 13, 0}));

TEST(BEncode, DictionaryIndexAndItems) {
  CBEncode decoder;
  const std::string input = "d3:bar4:spam3:fooi42ee";
  ASSERT_TRUE(decoder.decode(input));
  auto* dict = dynamic_cast<CBEncodeDict*>(decoder.m_values.front().get());
  ASSERT_NE(dict, nullptr);
  // Keys and values both count: two pairs make four items.
  EXPECT_EQ(dict->m_items.size(), 4u);
  // dynamic_cast gives null for a missing key as well as for a value of another kind, so the next
  // check covers both.
  auto* foo = dynamic_cast<CBEncodeInt*>(dict->find("foo"));
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(foo->m_value, 42);
  auto* bar = dynamic_cast<CBEncodeString*>(dict->find("bar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->bytes(), "spam");
  std::wstring text;
  EXPECT_TRUE(bar->to_wstring(text));
  EXPECT_EQ(text, L"spam");
  EXPECT_EQ(dict->find("baz"), nullptr);
}

TEST(BEncode, RepeatedKeyKeepsFirstValueAndIsRecorded) {
  CBEncode decoder;
  // "foo" repeats before "bar" does, so "foo" must stay the recorded key after the second repeat.
  const std::string input = "d3:fooi1e3:bar0:3:fooi2e3:bar0:e";
  ASSERT_TRUE(decoder.decode(input));
  auto* dict = dynamic_cast<CBEncodeDict*>(decoder.m_values.front().get());
  auto* foo = dynamic_cast<CBEncodeInt*>(dict->find("foo"));
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(foo->m_value, 1);
  EXPECT_EQ(dict->repeated_key(), std::optional<std::string>("foo"));
  const std::string once = "d0:i1e3:fooi1ee";
  ASSERT_TRUE(decoder.decode(once));
  EXPECT_FALSE(dynamic_cast<CBEncodeDict*>(decoder.m_values.front().get())->repeated_key());
  // A key of length zero can repeat too; the optional tells that apart from no repeat at all.
  const std::string empty_twice = "d0:i1e0:i2ee";
  ASSERT_TRUE(decoder.decode(empty_twice));
  EXPECT_EQ(dynamic_cast<CBEncodeDict*>(decoder.m_values.front().get())->repeated_key(),
            std::optional<std::string>(""));
}

// The first fault of a decode, by cause and offset.
TEST(BEncode, FailureCauseAndOffset) {
  // Truncation is reported where the input ends, other faults where the faulty value starts: in
  // "d3:foo10:abc" the string starts at 6 but the offset is 12, while in "li1ei-1ee" the bad
  // integer starts at 4. With 300 "l"s, offsets 0 to 255 use up the 256 allowed levels and the one
  // at 256 fails.
  const struct {
    std::string input;
    CBEncode::Failure failure;
    int64_t offset;
  } cases[] = {
      {"d3:fooi42ee", CBEncode::Failure::kNone, 0},
      {"i42", CBEncode::Failure::kTruncated, 3},
      {"l4:spam", CBEncode::Failure::kTruncated, 7},
      {"d3:foo", CBEncode::Failure::kTruncated, 6},
      {"d3:foo10:abc", CBEncode::Failure::kTruncated, 12},
      {"li1ei-1ee", CBEncode::Failure::kNegativeInteger, 4},
      {"li1ei1xe", CBEncode::Failure::kBadInteger, 4},
      {"i12345678901234567890e", CBEncode::Failure::kBadInteger, 0},
      {"d3:foox", CBEncode::Failure::kBadString, 6},
      {"9999999999999999999:x", CBEncode::Failure::kBadString, 0},
      {"d3:fooi1ee\n", CBEncode::Failure::kBadString, 10}, // trailing bytes
      {std::string(300, 'l'), CBEncode::Failure::kTooDeep, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    CBEncode decoder;
    decoder.decode(c.input);
    EXPECT_EQ(decoder.failure(), c.failure);
    EXPECT_EQ(decoder.failure_offset(), c.offset);
  }
  EXPECT_STREQ(CBEncode::describe(CBEncode::Failure::kTooDeep), "nesting too deep");
}

TEST(BEncode, ValuesPointIntoTheInput) {
  const std::string input = "d4:infod1:ai1eee";
  CBEncode decoder;
  ASSERT_TRUE(decoder.decode(input));
  auto* dict = dynamic_cast<CBEncodeDict*>(decoder.m_values.front().get());
  CBEncodeObjectBase* info = dict->find("info");
  ASSERT_NE(info, nullptr);
  // The span includes the value's own "d" and closing "e", but neither its key nor the outer "e".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info->m_start), info->m_length), "d1:ai1ee");
}

TEST(BEncode, EmptyOrZeroLedInputDecodesNothing) {
  CBEncode decoder;
  const uint8_t zero[] = {0, 'i', '1', 'e'};
  EXPECT_FALSE(decoder.decode(zero, 4));
  // A leading zero byte is refused before any parsing, so not even a failed value is stored.
  EXPECT_TRUE(decoder.m_values.empty());
  EXPECT_FALSE(decoder.decode(nullptr, 4));
  EXPECT_FALSE(decoder.decode(zero + 1, 0));
}

TEST(BEncode, DeepNestingFailsWithoutExhaustingTheStack) {
  CBEncode decoder;
  const std::string deep(100000, 'l');
  EXPECT_FALSE(decoder.decode(deep));
  std::string ok(100, 'l');
  ok += std::string(100, 'e');
  // Reusing the decoder also shows that the failure of the previous decode does not carry over.
  EXPECT_TRUE(decoder.decode(ok));
}

// Every prefix of a valid document must fail cleanly, never read past its end.
TEST(BEncode, EveryPrefixOfAValidDocumentFailsCleanly) {
  const std::string doc = "d8:announce3:abc4:infod6:lengthi7e4:name1:x6:pieces20:"
                          "abcdefghijklmnopqrst12:piece lengthi16384eee";
  CBEncode full;
  ASSERT_TRUE(full.decode(doc));
  // Each proper prefix lacks at least the final "e" of the outer dictionary, so none can succeed.
  // The copy holds just n bytes, which puts a read past the prefix outside the vector's elements.
  for (size_t n = 1; n < doc.size(); ++n) {
    std::vector<uint8_t> prefix(doc.begin(), doc.begin() + static_cast<long>(n));
    CBEncode decoder;
    EXPECT_FALSE(decoder.decode(prefix.data(), static_cast<int64_t>(prefix.size()))) << n;
  }
}

TEST(BEncode, RandomBytesNeverCrash) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Drawing from the format's own characters gets the parser into nested values far more often
  // than arbitrary bytes would.
  const std::string alphabet = "ilde0123456789:-x";
  for (int round = 0; round < 2000; ++round) {
    // Sizes run from 1 to 40, so the buffer is never empty.
    std::vector<uint8_t> bytes(1 + rng() % 40);
    for (auto& b : bytes) b = static_cast<uint8_t>(alphabet[rng() % alphabet.size()]);
    CBEncode decoder;
    decoder.decode(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Failed values are checked as well: their start and the bytes read so far must also lie
    // inside the buffer.
    for (const auto& v : decoder.m_values) {
      EXPECT_GE(v->m_start, bytes.data());
      EXPECT_LE(v->m_start + v->m_length, bytes.data() + bytes.size());
    }
  }
}

} // namespace
