/*
 * Exercises raw_file through its holder functions on real files in a temporary directory. Contents
 * are checked with read_file and write_file, which use their own streams, so the result does not
 * rest on raw_file's own reads alone. The cases cover positioned transfers and their failures, the
 * effect of the mode bits, and wide paths with a transfer of several megabytes.
 */
#include "kernel/common/VmRawFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <ios>
#include <string>

#include "kernel/common/VmTempDir_test.h"

namespace {

using VM::test::read_file;
using VM::test::TempDir;
using VM::test::write_file;

constexpr auto kIn = std::ios_base::in;
constexpr auto kOut = std::ios_base::out;

TEST(VmRawFile, PositionedWritesAndReads) {
  TempDir dir;
  raw_file_holder file = raw_file_create(dir.file("piece.dat"));
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->is_open());
  EXPECT_EQ(raw_file_open(file, kIn | kOut), 0); // created when absent

  // The second half is written first, so the order of the calls cannot stand in for the offsets.
  EXPECT_EQ(raw_file_write_at(file, "WORLD", 5, 5), 0);
  EXPECT_EQ(raw_file_write_at(file, "HELLO", 0, 5), 0);
  EXPECT_EQ(raw_file_write_at(file, "", 3, 0), 0); // nothing to write is success
  char buffer[16] = {};
  // Bytes 3 to 6 of HELLOWORLD span the two writes.
  EXPECT_EQ(raw_file_read_at(file, buffer, 3, 4), 0);
  EXPECT_EQ(std::string(buffer, 4), "LOWO");

  // Reads must be whole: a range reaching past the end fails.
  EXPECT_EQ(raw_file_read_at(file, buffer, 5, 10), -1);
  // Offset 10 is exactly the end of the file, where pread returns 0 bytes.
  EXPECT_EQ(raw_file_read_at(file, buffer, 10, 1), -1);
  // Unlike a write, a read of size 0 is refused.
  EXPECT_EQ(raw_file_read_at(file, buffer, 0, 0), -1);
  EXPECT_EQ(raw_file_read_at(file, buffer, -1, 1), -1);

  // A write past the end leaves a hole of zeros.
  EXPECT_EQ(raw_file_write_at(file, "!", 12, 1), 0);
  // The length 13 is given because the text holds NUL bytes at 10 and 11, where a plain literal
  // would end.
  EXPECT_EQ(read_file(dir.file("piece.dat")), std::string("HELLOWORLD\0\0!", 13));

  EXPECT_EQ(raw_file_close(*file), 0);
  EXPECT_FALSE(file->is_open());
  EXPECT_EQ(raw_file_read_at(file, buffer, 0, 1), -1);
  raw_file_release(file);
  EXPECT_FALSE(file);
  EXPECT_EQ(raw_file_read_at(file, buffer, 0, 1), -1); // empty holder
  EXPECT_EQ(raw_file_open(file, kIn), -1);
}

TEST(VmRawFile, ModeBitsMapToOpenFlags) {
  TempDir dir;
  const std::string path = dir.file("m.dat");
  raw_file_holder file = raw_file_create(path);

  // Without out there is no O_CREAT, so the absent file makes the open fail.
  EXPECT_EQ(raw_file_open(file, kIn), -1); // reading does not create
  EXPECT_EQ(raw_file_open(file, kOut), 0); // writing alone creates
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  char c;
  EXPECT_EQ(raw_file_write_at(file, "abcdef", 0, 6), 0);
  EXPECT_EQ(raw_file_read_at(file, &c, 0, 1), -1); // write-only

  // Reopening needs no close: open() drops the write-only descriptor itself.
  EXPECT_EQ(raw_file_open(file, kIn), 0);
  EXPECT_EQ(raw_file_read_at(file, &c, 2, 1), 0);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(raw_file_write_at(file, "x", 0, 1), -1); // read-only

  EXPECT_EQ(raw_file_open(file, kOut | std::ios_base::trunc), 0);
  EXPECT_EQ(read_file(path), "");

  write_file(path, "12");
  EXPECT_EQ(raw_file_open(file, kOut | std::ios_base::app), 0);
  // On Linux, pwrite on an O_APPEND descriptor adds at the end whatever offset is passed.
  EXPECT_EQ(raw_file_write_at(file, "34", 0, 2), 0); // append wins over the offset
  EXPECT_EQ(read_file(path), "1234");
}

TEST(VmRawFile, WidePathAndLargeTransfer) {
  TempDir dir;
  const std::wstring wdir(dir.path().begin(), dir.path().end());
  raw_file_holder file = raw_file_create_wide(wdir + L"/\u6587\u4ef6.dat");
  ASSERT_EQ(raw_file_open(file, kIn | kOut), 0);
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // 251 does not divide power-of-two block sizes, so a block landing in the wrong place changes
  // the pattern.
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i % 251);
  EXPECT_EQ(raw_file_write_at(file, big.data(), 1000, big.size()), 0);
  std::string back(big.size(), '\0');
  EXPECT_EQ(raw_file_read_at(file, back.data(), 1000, back.size()), 0);
  EXPECT_TRUE(back == big);
  // The name is the UTF-8 form of the two wide characters; the size includes the 1000-byte hole
  // before the data.
  EXPECT_EQ(read_file(dir.file("\xE6\x96\x87\xE4\xBB\xB6.dat")).size(), big.size() + 1000);
}

} // namespace
