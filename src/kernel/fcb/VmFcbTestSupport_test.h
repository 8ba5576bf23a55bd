#pragma once
// Test support for piece storage: a recording fake of the task layer's entry
// points, metafile bytes built in memory, deterministic data and a fixture
// that resets every storage singleton.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "VM/VmTorrentParser.h"
#include "kernel/common/CVmSha1Engine.h"
#include "kernel/common/VmTempDir_test.h"
#include "kernel/fcb/CVpBitField.h"
#include "kernel/fcb/VmFileSystem.h"

namespace fcbtest {

// What storage told the task layer, and what the fake task answers.
struct FakeTasks {
  std::mutex mutex;
  std::vector<std::tuple<int32_t, int32_t>> written;  // (piece, result)
  std::vector<std::tuple<int32_t, int32_t, int32_t>> live_written;  // (chunk, piece, result)
  std::vector<int32_t> erased;
  std::vector<int32_t> freed_chunks;
  std::vector<int16_t> progress;
  std::vector<int32_t> errors;
  std::vector<int32_t> storage_errors;
  int32_t rebuild_done = 0;
  int32_t rate_resets = 0;
  std::vector<int32_t> rate_limits;  // use_given values
  std::vector<std::pair<uint64_t, std::wstring>> positions;
  CVpBitField head;        // the task's head bitfield
  CVpBitField task_bits;   // the task's own bitfield
  int64_t subfile_length = -1;
  // Called (without the lock) for every task_notify_piece_written.
  std::function<void(int32_t piece, int32_t result)> on_written;
  // Called (without the lock) for every task_mark_head_piece.
  std::function<void(int32_t piece, bool flag)> on_head;
  // Called (without the lock) for every rate reset or limit asked.
  std::function<void()> on_rate;

  static FakeTasks& get();
  void reset();
  bool refetch_requested(int32_t piece);
};

// Bencoded metafile: files (path with "/" separators, content), piece length.
std::string make_torrent(const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         int64_t piece_length = 262144);
VM::peer info_hash_of(const std::string& torrent_bytes);
std::string random_bytes(size_t n, uint32_t seed);

// Resets storage and the fake task layer around each test.
class StorageTest : public ::testing::Test {
protected:
  void SetUp() override { FakeTasks::get().reset(); }
  void TearDown() override { file_system_destroy_all(); }
  VM::test::TempDir m_dir;
};

} // namespace fcbtest
