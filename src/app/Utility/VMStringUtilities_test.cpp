// Text conversions, hashes, query strings, escaping, SQL quoting and safe
// array access: tables of cases.
#include "app/Utility/VMMD5Generator.h"
#include "app/Utility/VMSafeArray.h"
#include "app/Utility/VMStringTrans.h"
#include "app/Utility/VMURLArgs.h"
#include "app/Utility/VMUtility_Sql.h"
#include "app/Utility/VMUtility_UrlString.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace string_utilities_test {

// Each name goes to wide text and back, and the pointer and platform-string forms must agree with
// the view forms. The emoji lies above U+FFFF, so it also covers a character that takes four bytes
// in UTF-8.
TEST(VMStringTransTest, ChineseAndOtherScriptsRoundTripBetweenBytesAndWide) {
  const std::string names[] = {"中文名字.mp4", "Ünïcödé", "日本語のタイトル", "emoji 🎬", "plain"};
  for (const auto& name : names) {
    const std::wstring wide = VMStringTrans::wstringFromString(name);
    EXPECT_EQ(VMStringTrans::stringFromWString(wide), name);
    EXPECT_EQ(VMStringTrans::wstringFromCharP(name.c_str()), wide);
    EXPECT_EQ(VMStringTrans::stringFromWCharT(wide.c_str()), name);
    EXPECT_EQ(VMStringTrans::nsstringFromWString(wide), name);
    EXPECT_EQ(VMStringTrans::wstringFromNString(name), wide);
  }
  EXPECT_EQ(VMStringTrans::wstringFromString("中文"), std::wstring(L"\u4e2d\u6587"));
  EXPECT_EQ(VMStringTrans::wstringFromCharP(nullptr), L"");
  EXPECT_EQ(VMStringTrans::stringFromWCharT(nullptr), "");
  // A stray byte is replaced, the rest of the name is kept.
  EXPECT_EQ(VMStringTrans::wstringFromString("ab\xff" "cd"), std::wstring(L"ab\ufffdcd"));
  // Zero-terminated semantics, as the C strings at the kernel boundary.
  EXPECT_EQ(VMStringTrans::wstringFromString(std::string("ab\0cd", 5)), L"ab");
}

TEST(VMStringTransTest, InfoHashTextAndRawForms) {
  const std::string lower = "00112233445566778899aabbccddeeff00010203";
  std::string upper = lower;
  // toupper is undefined for negative values other than EOF, hence the step through unsigned char.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string raw = VMStringTrans::hashID20FromHashID40(lower);
  ASSERT_EQ(raw.size(), 20u); // the leading zero byte is kept
  EXPECT_EQ(raw[0], '\0');
  // Byte 10 comes from digits 20 and 21 of the text, the pair "aa".
  EXPECT_EQ(static_cast<unsigned char>(raw[10]), 0xAA);
  EXPECT_EQ(VMStringTrans::hashID20FromHashID40(upper), raw);
  EXPECT_EQ(VMStringTrans::hashID40FromHashID20(raw), lower);
  EXPECT_EQ(VMStringTrans::hashID40FromHashID20(static_cast<const void*>(nullptr)), "");

  struct Bad {
    std::string text;
  };
  // Lengths 39, 41 and 0 break the length rule; the last text has the right 40 digits but starts
  // with "zz", so only the digit check can refuse it.
  for (const auto& bad : {Bad{lower.substr(0, 39)}, Bad{lower + "0"}, Bad{""},
                          Bad{"zz112233445566778899aabbccddeeff00010203"}}) {
    EXPECT_EQ(VMStringTrans::hashID20FromHashID40(bad.text), "") << bad.text;
  }
}

// Besides escaping, the table fixes how the query is joined: '?' when the URL has none, '&' when
// it has one, even right after a trailing '?', which gives "?&id=". Keys sort by character code,
// so "Z" (90) comes before "a" (97). No parameters leave the URL as it was, and true is written as
// 1.
TEST(VMUtilityUrlStringTest, QueryBuilderSortsKeysAndEscapesValues) {
  struct Case {
    std::string url;
    pf::Dictionary params;
    std::string expected;
  };
  const Case cases[] = {
      {"/p", {{"b", 2}, {"a", "x y"}}, "/p?a=x%20y&b=2"},
      {"/p?c=1", {{"b", 2}, {"a", "x y"}}, "/p?c=1&a=x%20y&b=2"},
      {"/p", {}, "/p"},
      {"/p", {{"a", 1}, {"Z", 2}}, "/p?Z=2&a=1"},
      {"/p", {{"v", "&=/?%中"}}, "/p?v=%26%3D%2F%3F%25%E4%B8%AD"},
      {"/p", {{"v", "-._~"}, {"w", 2.5}, {"x", true}}, "/p?v=-._~&w=2.5&x=1"},
      {"http://h/update/check_ios.php?", {{"id", ""}}, "http://h/update/check_ios.php?&id="},
  };
  for (const auto& c : cases) EXPECT_EQ(VMUtility_UrlString::urlWithJointUrl(c.url, c.params), c.expected) << c.url;
}

// Three outcomes for the key "a": absent, it is appended; present with an empty value, it is
// filled in where it stands; present with a value, it is left alone. An URL already ending in '?'
// or '&' gets no second separator.
TEST(VMUtilityUrlStringTest, AddKeyValueFollowsItsRules) {
  struct Case {
    std::string url;
    std::string expected;
  };
  const Case cases[] = {
      {"/p?a=&b=1", "/p?a=5&b=1"}, {"/p?a=3", "/p?a=3"},     {"/p?b=1&", "/p?b=1&a=5"},
      {"/p", "/p?a=5"},            {"/p?", "/p?a=5"},         {"/p?b=1&a=", "/p?b=1&a=5"},
      {"/p?b=1&a=&c=2", "/p?b=1&a=5&c=2"}, {"/p?b=1&a=7", "/p?b=1&a=7"}, {"/p?b=1", "/p?b=1&a=5"},
      {"/p?xa=", "/p?xa=&a=5"}, // another key that merely ends in "a" is not this one
  };
  for (const auto& c : cases) {
    std::string url = c.url;
    EXPECT_EQ(VMUtility_UrlString::addKeyValueToURL("a", "5", url), c.expected) << c.url;
  }
  std::string url = "/p";
  // An empty key changes nothing, which is why the next call can start from the same "/p".
  EXPECT_EQ(VMUtility_UrlString::addKeyValueToURL("", "5", url), "/p");
  EXPECT_EQ(VMUtility_UrlString::addKeyValueToURL("k", "a b", url), "/p?k=a%20b");
}

// The value comes back still escaped, "x%20y" and not "x y". A key that occurs twice is ambiguous
// and gives no value, just like a missing one.
TEST(VMUtilityUrlStringTest, ReadsOneParameter) {
  EXPECT_EQ(VMUtility_UrlString::getURLParamValueWithKey("/p?a=1&b=x%20y&c=3", "b"), "x%20y");
  EXPECT_EQ(VMUtility_UrlString::getURLParamValueWithKey("/p?a=1&b=2", "a"), "1");
  EXPECT_EQ(VMUtility_UrlString::getURLParamValueWithKey("/p?a=1", "b"), std::nullopt);
  EXPECT_EQ(VMUtility_UrlString::getURLParamValueWithKey("/p?x=1&a=1&a=2", "a"), std::nullopt);
}

// The two directions treat '+' differently: escaping writes a space as %20 and a plus as %2B,
// while unescaping also reads a bare '+' as a space. A cut-off or non-hexadecimal escape fails the
// whole text instead of passing through.
TEST(VMURLArgsTest, EscapeAndUnescape) {
  EXPECT_EQ(urlArgs_stringByEscapingForURLArgument("a b+c!*'();:@&=+$,/?%#[]"),
            "a%20b%2Bc%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
  EXPECT_EQ(urlArgs_stringByUnescapingFromURLArgument("a+b%20%E4%B8%AD"), "a b 中");
  EXPECT_EQ(urlArgs_stringByUnescapingFromURLArgument("bad%2"), std::nullopt);
  EXPECT_EQ(urlArgs_stringByUnescapingFromURLArgument("bad%zz"), std::nullopt);
  EXPECT_EQ(urlArgs_stringByUnescapingFromURLArgument("%FF"), std::nullopt); // not UTF-8
}

// Returns what a shell command prints, or empty text if the pipe can't be opened. The unique_ptr
// calls pclose on leaving, which waits for the command to end.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::array<char, 256> buffer{};
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  return out;
}

TEST(VMMD5GeneratorTest, TextAndFileDigestsMatchMd5sum) {
  const VMMD5Generator md5;
  EXPECT_EQ(md5.caculateMD5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Empty text has no digest, whereas the empty file below has the MD5 of zero bytes.
  EXPECT_EQ(md5.caculateMD5String(""), std::nullopt);
  // The text counts only up to its first zero, so this is the digest of "abc" again.
  EXPECT_EQ(md5.caculateMD5String(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");

  // The process id keeps test runs going on at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("vmp-md5-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string empty = (dir / "empty").string();
  const std::string data = (dir / "data.bin").string();
  std::ofstream(empty).close();
  {
    // The inner scope closes the stream, so all bytes are in the file before it is hashed.
    std::ofstream out(data, std::ios::binary);
    // As 7 is odd, the low byte of i * 7 runs through all 256 values before repeating. The first
    // byte is already zero, so a file digest that stopped at zeros as the text form does would not
    // match.
    for (int i = 0; i < 70000; ++i) out.put(static_cast<char>(i * 7));
  }
  EXPECT_EQ(md5.caculateMD5OfFile(empty), "d41d8cd98f00b204e9800998ecf8427e");
  // md5sum prints the digest and then the file name; the first 32 characters are the digest.
  EXPECT_EQ(md5.caculateMD5OfFile(data), run("md5sum " + data).substr(0, 32));
  EXPECT_EQ(md5.caculateMD5OfFile((dir / "missing").string()), std::nullopt);
  // A directory is refused like a missing file.
  EXPECT_EQ(md5.caculateMD5OfFile(dir.string()), std::nullopt);
  std::filesystem::remove_all(dir);
}

TEST(VMUtilitySqlTest, DoublesSingleQuotes) {
  EXPECT_EQ(VMUtility_Sql::stringBySqlEscape("it's"), "it''s");
  EXPECT_EQ(VMUtility_Sql::stringBySqlEscape(std::string_view()), "");
  // Each quote is doubled on its own, so two become four, and a pair that looks escaped already is
  // not spared.
  EXPECT_EQ(sql_escape_string("''"), "''''");
  EXPECT_EQ(sql_escape_string("plain"), "plain");
}

TEST(VMSafeArrayTest, OutOfRangeGivesNothingAndListingHasItsForm) {
  const pf::Array array{1, "x"};
  ASSERT_NE(objectAtSafeIndex(array, 1), nullptr);
  EXPECT_EQ(objectAtSafeIndex(array, 2), nullptr);
  // The largest size_t value: a bounds check that added 1 to the index would wrap to 0 and let it
  // through.
  EXPECT_EQ(objectAtSafeIndex(array, static_cast<size_t>(-1)), nullptr);
  EXPECT_EQ(VelsDescription({}), "()\n");
  // The expected text is built from description() itself, so this checks the brackets and
  // separators and not how a number is written.
  EXPECT_EQ(VelsDescription({1, 2}), "(" + pf::Value(1).description() + "\n" + pf::Value(2).description() + ")\n");
}

} // namespace string_utilities_test
