// Reads of a stored task compared with `dd` of its source files: a two-file
// task written in shuffled sub-pieces through the file thread answers, for
// ranges across piece and file boundaries, exactly the bytes dd cuts from
// the sources; read_file_range of a stored data file matches dd of the file
// it came from.
#include <algorithm>
#include <random>

#include "kernel/fcb/CVmFileThread.h"
#include "kernel/fcb/VmFcbTestSupport_test.h"

namespace fcb_dd_integration_test {

constexpr size_t kPiece = 262144;
constexpr size_t kSub = 16384;

// Exactly `length` bytes at `offset` of `path`, as dd cuts them.
std::string dd(const std::string& path, uint64_t offset, int32_t length) {
  int rc = -1;
  std::string out = VM::test::run_command(
      "dd if='" + path + "' iflag=skip_bytes,count_bytes bs=65536 skip=" + std::to_string(offset) +
          " count=" + std::to_string(length) + " status=none",
      &rc);
  EXPECT_EQ(0, rc) << path;
  return out;
}

class FcbDdTest : public fcbtest::StorageTest {};

TEST_F(FcbDdTest, ReadsAcrossPiecesAndFilesMatchDdOfTheSources) {
  // The second file starts inside piece 3, so that piece belongs to both.
  const std::string a = fcbtest::random_bytes(kPiece * 3 + 70001, 31);
  const std::string b = fcbtest::random_bytes(kPiece * 2 + 999, 32);
  VM::test::write_file(m_dir.file("a.src"), a);
  VM::test::write_file(m_dir.file("b.src"), b);
  VM::test::write_file(m_dir.file("all.src"), a + b);
  const std::string bytes = fcbtest::make_torrent("dd", {{"dd/a.bin", a}, {"dd/b.bin", b}});
  VM::test::write_file(m_dir.file("dd.vmp"), bytes);
  VM::torrent_file torrent(m_dir.wfile("dd.vmp"));
  ASSERT_TRUE(torrent.is_valid());
  const VM::peer hash(torrent.m_info_hash.data(), 20);
  ASSERT_EQ(0, file_system_load_file(hash, m_dir.wfile("dd.vmp"), &torrent, L"",
                                     m_dir.wfile("task"), CVpBitField(), a.size() + b.size(),
                                     false));
  const std::string all = a + b;
  std::vector<size_t> subs;
  for (size_t at = 0; at < all.size(); at += kSub) subs.push_back(at);
  std::shuffle(subs.begin(), subs.end(), std::mt19937(33));
  for (size_t i = 0; i < subs.size(); ++i) {
    const size_t at = subs[i];
    const auto len = static_cast<int32_t>(std::min(kSub, all.size() - at));
    ASSERT_EQ(0, file_system_write_file(hash, all.data() + at, static_cast<uint32_t>(at / kPiece),
                                        static_cast<uint32_t>(at % kPiece), len));
    if (i % 5 == 4) FileSystem::CVmFileThread::run_pass();
  }
  FileSystem::CVmFileThread::run_pass();
  ASSERT_EQ("111111", file_system_get_bitfield(hash).to_string());

  struct Case {
    uint64_t offset;
    int32_t length;
  };
  const uint64_t file_edge = a.size();
  for (const Case c : {Case{kPiece - 1, 2}, Case{kPiece - 5000, 300000},
                       Case{file_edge - 17, 34}, Case{kPiece * 3 - 1, static_cast<int32_t>(kPiece + 2)},
                       Case{1, static_cast<int32_t>(kPiece * 4)}, Case{all.size() - 3, 3}}) {
    std::string got(static_cast<size_t>(c.length), '\0');
    ASSERT_EQ(0, file_system_read_file_for_player(hash, L"", got.data(), c.offset, c.length))
        << c.offset;
    EXPECT_TRUE(dd(m_dir.file("all.src"), c.offset, c.length) == got) << c.offset;
  }

  // The stored data files themselves, read with read_file_range.
  const struct {
    std::string stored, source;
  } files[] = {{"task/dd/a.bin", "a.src"}, {"task/dd/b.bin", "b.src"}};
  for (const auto& f : files) {
    for (const Case c : {Case{0, 1}, Case{kPiece - 3, 7}, Case{kPiece + 1, static_cast<int32_t>(kPiece)}}) {
      std::string got(static_cast<size_t>(c.length), '\0');
      ASSERT_EQ(0, read_file_range(m_dir.wfile(f.stored), got.data(), c.offset, c.length))
          << f.stored << " " << c.offset;
      EXPECT_TRUE(dd(m_dir.file(f.source), c.offset, c.length) == got)
          << f.stored << " " << c.offset;
    }
  }
}

} // namespace fcb_dd_integration_test
