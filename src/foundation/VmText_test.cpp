/*
 * Checks the text helpers, mostly by running tables of inputs against expected results, so that a
 * new edge case is one more row. Helpers with a narrow and a wide form are run on the same rows,
 * which keeps the two forms from drifting apart. The tests share no state and can run in any
 * order. Expected values that hold a zero byte are written as std::string literals with the s
 * suffix, because a plain literal would end at that byte.
 */
#include "foundation/VmText.h"

#include <gtest/gtest.h>

#include <Poco/StringTokenizer.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// INT_MIN and INT64_MIN have no positive counterpart in their types, so a conversion that simply
// negates the value first would overflow. The round trips cover that case in both directions.
TEST(VmText, DecimalTextRoundTripsTheExtremes) {
  EXPECT_EQ(int_to_string(0), "0");
  EXPECT_EQ(int_to_string(INT_MIN), "-2147483648");
  EXPECT_EQ(int64_to_string(INT64_MAX), "9223372036854775807");
  EXPECT_EQ(string_to_int(int_to_string(INT_MIN)), INT_MIN);
  EXPECT_EQ(string_to_int64(int64_to_string(INT64_MIN)), INT64_MIN);
}

// Each row runs through the narrow and the wide parser. "  \t\n-17xyz" gives -17: the blanks are
// skipped, the sign is taken and parsing stops at 'x'.
TEST(VmText, LeadingDecimalNumberFollowsTheAtoiRuleAndSaturates) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"42", 42},
      {"  \t\n-17xyz", -17},
      {"+8", 8},
      {"- 8", 0},    // the sign must touch the digits
      {"12 34", 12}, // only the leading number
      {"0x1F", 0},   // decimal only
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX}, // saturates instead of wrapping
      {"-2147483649", INT_MIN},
      {"99999999999999999999999", INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(string_to_int(c.text), c.expected) << '"' << c.text << '"';
    // Widening character by character is correct here only because the rows are pure ASCII.
    const std::string narrow = c.text;
    EXPECT_EQ(wstring_to_int(std::wstring(narrow.begin(), narrow.end())), c.expected)
        << '"' << c.text << '"';
  }
  // This value does not fit an int, so a 64-bit parser that went through the int one would
  // saturate and fail here.
  EXPECT_EQ(string_to_int64("  123456789012345 tail"), 123456789012345LL);
  // One below the minimum and one above the maximum: the nearest values that must saturate.
  EXPECT_EQ(string_to_int64("-9223372036854775809"), INT64_MIN);
  EXPECT_EQ(string_to_int64("9223372036854775808"), INT64_MAX);
}

TEST(VmText, HexDigitsAndPairs) {
  const std::wstring digits = L"0123456789abcdefABCDEF";
  // Runs parallel to `digits`: indexes 16 to 21 are the upper-case letters and repeat the values
  // 10 to 15.
  const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                        11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(hex_digit_value(digits[i]), values[i]);
  // Mostly the direct neighbours of the accepted ranges: '/' and ':' enclose the digits, '@' and
  // 'G' the upper-case letters, '`' and 'g' the lower-case ones. U+0660 is a digit in Unicode but
  // not a hex digit.
  for (wchar_t bad :
       {L'g', L'G', L' ', L'/', L':', L'@', L'`', L'\0', static_cast<wchar_t>(0x0660)}) {
    EXPECT_EQ(hex_digit_value(bad), -1) << static_cast<int>(bad);
  }
  EXPECT_EQ(hex_pair_value(L'f', L'F'), 255);
  EXPECT_EQ(hex_pair_value(L'0', L'a'), 10);
  // A bad digit is tried in each position, since plain arithmetic on the -1 would give 16 * -1 + 0
  // = -16 here instead of -1.
  EXPECT_EQ(hex_pair_value(L'z', L'0'), -1);
  EXPECT_EQ(hex_pair_value(L'0', L'z'), -1);
}

TEST(VmText, BytesToHexIsUpperCaseAndRoundTripsEveryByte) {
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  const std::string hex = bytes_to_hex(all);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(hex.substr(0, 6), "000102");
  // Byte b fills the characters 2b and 2b + 1, so 0xAB (171) is found at offset 342.
  EXPECT_EQ(hex.substr(2 * 0xAB, 2), "AB");
  EXPECT_EQ(hex.find_first_of("abcdef"), std::string::npos);
  EXPECT_EQ(hex_to_bytes(hex), all);
  const std::wstring wide = bytes_to_hex_wide(all);
  EXPECT_EQ(std::string(wide.begin(), wide.end()), hex);
  EXPECT_EQ(hex_to_bytes_wide(wide), all);

  // The zero byte in the middle shows that the given size, not a terminator, ends the data.
  const unsigned char raw[] = {0xDE, 0xAD, 0x00, 0x01};
  EXPECT_EQ(bytes_to_hex(raw, sizeof(raw)), "DEAD0001");
  EXPECT_EQ(bytes_to_hex_wide(raw, sizeof(raw)), L"DEAD0001");
}

TEST(VmText, HexToBytesRejectsOddLengthsAndBadDigits) {
  struct Case {
    const char* hex;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},     {"0a1B", "\x0a\x1b"s}, {"abc", ""}, // odd length
      {"0g", ""},                                       // bad digit
      {"00zz", ""}, // a bad pair late in the text spoils all of it
      {" 0a", ""},  {"00", "\0"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_to_bytes(c.hex), c.expected) << c.hex;
    const std::string narrow = c.hex;
    EXPECT_EQ(hex_to_bytes_wide(std::wstring(narrow.begin(), narrow.end())), c.expected) << c.hex;
  }
  // A wide character whose low byte is a hex digit is still no hex digit.
  EXPECT_EQ(hex_to_bytes_wide(std::wstring{L'0', static_cast<wchar_t>(0x0141)}), "");
}

TEST(VmText, DoubleSlashes) {
  EXPECT_EQ(double_slashes(L""), L"");
  EXPECT_EQ(double_slashes(L"abc"), L"abc");
  // Each slash is doubled on its own, so a pair that is already there becomes four.
  EXPECT_EQ(double_slashes(L"/a//b/"), L"//a////b//");
}

TEST(VmText, CompareNoCaseFoldsAsciiLettersOnly) {
  EXPECT_EQ(wstring_compare_nocase(L"Movie.MP4", L"movie.mp4"), 0);
  // The texts differ only in the third letter once case is folded, so the sign comes from 'c'
  // against 'd' and not from the case of the first letters.
  EXPECT_LT(wstring_compare_nocase(L"abc", L"ABD"), 0);
  EXPECT_GT(wstring_compare_nocase(L"abd", L"ABC"), 0);
  EXPECT_LT(wstring_compare_nocase(L"ab", L"ABC"), 0); // prefix sorts first
  EXPECT_GT(wstring_compare_nocase(L"ABC", L"ab"), 0);
  EXPECT_EQ(wstring_compare_nocase(L"", L""), 0);
  EXPECT_NE(wstring_compare_nocase(L"\u00e9", L"\u00c9"), 0); // no locale: only ASCII folds
  EXPECT_EQ(wstring_compare_nocase(L"\u4e2d\u6587A", L"\u4e2d\u6587a"), 0);
  // '_' lies between 'Z' and 'a': letters fold to lower case (as strcasecmp).
  EXPECT_LT(wstring_compare_nocase(L"_", L"A"), 0);
}

TEST(VmText, CopyToNeverWritesPastTheCapacity) {
  struct Case {
    size_t capacity;
    const wchar_t* expected;
    size_t copied;
  };
  // Capacity 5 is the exact fit for four characters and the terminator; 4 is the first that cuts
  // the text.
  const Case cases[] = {
      {1, L"", 0}, {2, L"a", 1}, {4, L"abc", 3}, {5, L"abcd", 4}, {9, L"abcd", 4}};
  for (const Case& c : cases) {
    // One element more than the largest capacity in the table, so that buffer[c.capacity] is still
    // inside the array (index 9 for capacity 9).
    wchar_t buffer[10];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(wstring_copy_to(L"abcd", buffer, c.capacity), c.copied);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.capacity], L'#') << "capacity " << c.capacity;
  }
  // A single character stands in for the buffer: with capacity 0 not even a terminator may be
  // written.
  wchar_t untouched = L'#';
  EXPECT_EQ(wstring_copy_to(L"abcd", &untouched, 0), 0u);
  EXPECT_EQ(untouched, L'#');
  EXPECT_EQ(wstring_copy_to(L"abcd", nullptr, 4), 0u);
}

TEST(VmText, TokenizerCount) {
  // TOK_IGNORE_EMPTY drops the empty token between the two bars; without it the count would be 4.
  const Poco::StringTokenizer tokens("a|b||c", "|", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
  EXPECT_EQ(string_tokenizer_count(tokens), 3u);
}

// Runs of delimiters separate like one, leading and trailing ones make no
// empty token, and the state carries on between calls.
TEST(VmText, StandardTokenizerAndCopy) {
  // A writable array, not a pointer to a literal, because the tokenizer writes terminators into
  // the text.
  wchar_t text[] = L";a,,bc;d,";
  wchar_t* state = nullptr;
  std::vector<std::wstring> tokens;
  // Only the first call passes the text; the later ones pass null and go on from `state`.
  for (wchar_t* t = wcstok_wrap(text, L",;", &state); t != nullptr;
       t = wcstok_wrap(nullptr, L",;", &state))
    tokens.emplace_back(t);
  EXPECT_EQ(tokens, (std::vector<std::wstring>{L"a", L"bc", L"d"}));
  // Text made of delimiters alone gives null on the very first call. Reusing `state` is fine, as a
  // non-null text starts afresh.
  wchar_t blank[] = L",,;";
  EXPECT_EQ(wcstok_wrap(blank, L",;", &state), nullptr);

  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(strcpy_wrap(buffer, "abc"), buffer);
  EXPECT_EQ(std::string(buffer), "abc");
  EXPECT_EQ(buffer[4], 'x'); // nothing past the terminator
}

// In "%%41" the first '%' is followed by "%4", which is no hex pair, so it is copied and decoding
// resumes at the second one, giving "%A".
TEST(VmText, UrlDecodeTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a+b%41", "a bA"}, {"%e4%B8%ad", "\xe4\xb8\xad"},
      {"100%", "100%"},   // a trailing "%" is copied
      {"%4", "%4"},       // "%" with one digit at the end
      {"%zz%41", "%zzA"}, // "%" before non-hex digits is copied
      {"%%41", "%A"},     {"%00x", "\0x"s},
      {"", ""},           {"+", " "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(url_decode(c.in), c.out) << c.in;
}

TEST(VmText, UrlDecodeNeverReadsPastTheEnd) {
  // The view ends before "41"; a decoder that looks past its end would see it.
  const std::string backing = "ab%41";
  // Three characters end the view right at the '%', four end it after one digit; both must be
  // copied as they are.
  EXPECT_EQ(url_decode(std::string_view(backing.data(), 3)), "ab%");
  EXPECT_EQ(url_decode(std::string_view(backing.data(), 4)), "ab%4");
}

// `bytes` and `expected` are string objects so that a row can hold an embedded zero; `name` labels
// a failing row.
struct Utf8Case {
  const char* name;
  std::string bytes;
  std::wstring expected; // empty: invalid
};

// The invalid rows sit at the edges of the rules. C0 AF carries 0x2F, a '/', in two bytes where
// one is enough, and F4 90 80 80 is 0x110000, one past the highest code point. Rows with a valid
// start, such as "ab" before a cut sequence, show that nothing decoded so far is kept.
TEST(VmText, Utf8ToWstringIsStrict) {
  const Utf8Case cases[] = {
      {"ascii", "abc", L"abc"},
      {"two-byte", "\xC3\xA9", L"\u00e9"},
      {"three-byte", "\xE4\xB8\xAD", L"\u4e2d"},
      {"four-byte U+1F600", "\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
      {"highest scalar", "\xF4\x8F\xBF\xBF", std::wstring(1, static_cast<wchar_t>(0x10FFFF))},
      {"embedded zero", "a\0b"s, std::wstring(L"a\0b", 3)},
      {"truncated two-byte", "\xC3", L""},
      {"truncated four-byte", "ab\xF0\x9F\x98", L""},
      {"overlong slash", "\xC0\xAF", L""},
      {"overlong three-byte", "\xE0\x80\xAF", L""},
      {"overlong four-byte", "\xF0\x80\x80\xAF", L""},
      {"surrogate D800", "\xED\xA0\x80", L""},
      {"surrogate DFFF", "\xED\xBF\xBF", L""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L""},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", L""},
      {"lone continuation", "a\x80", L""},
      {"bad continuation", "\xC3\x28", L""},
      {"invalid after valid", "\xC3\xA9\xFF", L""},
  };
  for (const Utf8Case& c : cases)
    EXPECT_EQ(utf8_to_wstring(c.bytes), c.expected) << c.name;
}

TEST(VmText, Utf8ToLocalAndUrlDecodeUtf8) {
  // Starts with content so that the checks prove `out` is replaced on success and emptied on
  // failure.
  std::string out = "stale";
  EXPECT_EQ(utf8_to_local(out, "\xE4\xB8\xAD", 3), 0);
  EXPECT_EQ(out, "\xE4\xB8\xAD");
  EXPECT_EQ(utf8_to_local(out, "\xED\xA0\x80", 3), -1);
  EXPECT_EQ(out, "");
  // A null pointer with length 0 counts as valid empty text, not as an error.
  EXPECT_EQ(utf8_to_local(out, nullptr, 0), 0);

  EXPECT_EQ(url_decode_utf8("%E4%B8%AD+x"), "\xE4\xB8\xAD x");
  EXPECT_EQ(url_decode_utf8("ok%00%FF"), "ok"); // cut at the zero byte first
  EXPECT_EQ(url_decode_utf8("bad%C3"), "");     // truncated sequence: nothing
  EXPECT_EQ(url_decode_utf8("%ED%A0%80"), "");  // surrogate: nothing
  EXPECT_EQ(wstring_to_string_copy(L"\u4e2d"), "\xE4\xB8\xAD");
}

} // namespace
