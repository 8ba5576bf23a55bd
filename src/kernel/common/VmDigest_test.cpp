/*
 * Compares the MD5 functions and the SHA-1 engine with the system's md5sum and sha1sum, so the
 * machine running the tests needs both tools. Each input goes to a file in a temporary directory,
 * the tool hashes that file, and its answer is the expected value. Fixed digests cover the
 * zero-byte rule and the engine's reset.
 */
#include "kernel/common/CVmSha1Engine.h"
#include "kernel/common/VmDigest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/common/VmTempDir_test.h"
#include "foundation/VmText.h"

namespace {

using VM::test::run_command;
using VM::test::TempDir;
using VM::test::write_file;

// Digest of a file's bytes by a system tool ("md5sum" or "sha1sum").
std::string tool_digest(const TempDir& dir, const std::string& tool, const std::string& bytes) {
  write_file(dir.file("input"), bytes);
  const std::string line = run_command(tool + " " + dir.file("input"));
  // The tool prints the digest, blanks and the file name; the part before the first blank is the
  // digest.
  return line.substr(0, line.find(' '));
}

// The inputs cover empty text, short text, bytes that are not valid UTF-8 and 300000 bytes
// spanning many hash blocks. None may contain a zero byte: md5_hex would stop there, while md5sum
// reads the whole file.
std::vector<std::string> inputs() {
  std::string big;
  for (int i = 0; i < 300000; ++i)
    big.push_back(static_cast<char>('!' + i % 90));
  return {"", "abc", "The quick brown fox jumps over the lazy dog", "\xE4\xB8\xAD\xFF\x01", big};
}

TEST(VmDigest, Md5MatchesMd5sum) {
  TempDir dir;
  for (const std::string& input : inputs()) {
    const std::string expected = tool_digest(dir, "md5sum", input);
    // The length is asserted first, so a tool that printed no digest ends the test here.
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(md5_hex(input), expected) << input.size();
    EXPECT_EQ(md5_raw(input), hex_to_bytes(expected));
    EXPECT_EQ(md5_raw(input).size(), 16u);
  }
}

TEST(VmDigest, Md5StopsAtTheFirstZeroByte) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the zero; a plain literal would already end there and the
  // test would prove nothing.
  EXPECT_EQ(md5_hex("abc\0def"s), md5_hex("abc"));
  EXPECT_EQ(md5_hex("\0abc"s), "d41d8cd98f00b204e9800998ecf8427e"); // digest of nothing
  EXPECT_EQ(md5_raw("abc\0def"s), md5_raw("abc"));
}

TEST(VmDigest, Sha1MatchesSha1sumWhetherFedWholeOrInParts) {
  TempDir dir;
  for (const std::string& input : inputs()) {
    const std::string expected = tool_digest(dir, "sha1sum", input);
    ASSERT_EQ(expected.size(), 40u);
    CVmSha1Engine whole;
    whole.update(input.data(), input.size());
    EXPECT_EQ(whole.hex_digest(), expected);

    CVmSha1Engine parts;
    // The large input arrives in 39 parts, the last one shorter. For the empty input the loop does
    // not run, which checks an engine that was never updated.
    for (size_t at = 0; at < input.size(); at += 7777) {
      parts.update(input.data() + at, std::min<size_t>(7777, input.size() - at));
    }
    unsigned char digest[20];
    EXPECT_EQ(parts.digest_to(digest, sizeof(digest)), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(digest), 20), hex_to_bytes(expected));
  }
}

TEST(VmDigest, Sha1DigestToNeedsExactlyTwentyBytesAndFinishingResets) {
  CVmSha1Engine engine;
  engine.update("abc", 3);
  unsigned char buffer[21];
  std::memset(buffer, 0xEE, sizeof(buffer));
  // A refused call still finishes the digest, so this one already discards "abc".
  EXPECT_EQ(engine.digest_to(buffer, 21), -1);
  EXPECT_EQ(engine.digest_to(buffer, 19), -1);
  for (unsigned char b : buffer)
    EXPECT_EQ(b, 0xEE); // untouched
  EXPECT_EQ(engine.digest_to(nullptr, 20), -1);

  // Finishing starts a new digest: the engine now digests "" and then "abc".
  EXPECT_EQ(engine.hex_digest(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  engine.update("abc", 3);
  EXPECT_EQ(engine.digest_to(buffer, 20), 0);
  // bytes_to_hex writes upper-case digits, unlike hex_digest.
  EXPECT_EQ(bytes_to_hex(buffer, 20), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(buffer[20], 0xEE);
}

} // namespace
