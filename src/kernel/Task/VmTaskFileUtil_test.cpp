/*
 * Checks the checksum test on seed buffers and the summing of file lengths in a metafile. Both
 * tests build their input in memory, so no files are needed.
 */
#include "kernel/Task/VmTaskFileUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "VM/VmTorrentParser.h"
#include "kernel/common/CVmSha1Engine.h"

namespace task_file_util_test {

// Lower-case digits make the check prove that it ignores case, whichever case the engine returns.
std::string with_lower_checksum(const std::string& content) {
  CVmSha1Engine sha;
  sha.update(content.data(), content.size());
  std::string digest = sha.hex_digest();
  std::transform(digest.begin(), digest.end(), digest.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return content + digest;
}

// The last 40 characters are the SHA-1 of the rest in hex, any case; 40
// bytes are the checksum of an empty content; fewer have no checksum.
TEST(SeedFileCheck, TheLast40CharactersAreTheContentsSha1) {
  const std::string good = with_lower_checksum(R"({"ret":{"mid":"M","ver":"3"}})");
  EXPECT_TRUE(seed_file_check(good.data(), good.size()));
  std::string changed = good;
  // One content byte changes while the length and the appended digest stay, so only the comparison
  // can fail.
  changed[3] = 'X';
  EXPECT_FALSE(seed_file_check(changed.data(), changed.size()));
  const std::string empty = with_lower_checksum("");
  ASSERT_EQ(empty.size(), 40u);
  EXPECT_TRUE(seed_file_check(empty.data(), empty.size()));
  // With 39 bytes the length guard answers before the tail is read.
  EXPECT_FALSE(seed_file_check(empty.data(), 39));
  EXPECT_FALSE(seed_file_check(nullptr, 40));
}

TEST(TorrentTotalLength, IsTheSumOfItsFilesLengths) {
  // Two files of 300 and 45 bytes fit in one piece of 262,144, hence a single 20-byte piece hash;
  // the expected total is 300 + 45 = 345.
  const std::string info = "d5:filesld6:lengthi300e4:pathl1:aeed6:lengthi45e4:pathl1:beee4:name1:x"
                           "12:piece lengthi262144e6:pieces20:" +
                           std::string(20, 'h') + "e";
  const std::string bytes = "d4:info" + info + "e";
  VM::torrent_file torrent(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(torrent.is_valid()) << torrent.reason();
  EXPECT_EQ(torrent_total_length(torrent), 345u);
}

} // namespace task_file_util_test
