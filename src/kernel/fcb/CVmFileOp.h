#pragma once
// File operations: work on a task's files that its caller does not wait
// for. A posting entry point fills a CVmFileOpConfiguration and asks the
// factory for an operation of a type (1 to 15); types 1-13 run on the file
// thread, 14 and 15 on the MP4 parser thread. execute() answers 0 when done
// (the operation is destroyed) or non-zero to run again in the next pass.

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/common/VmPeer.h"

namespace FileSystem {

struct CVmFileOpConfiguration {
  VM::peer hash;
  std::wstring torrent_path;
  bool copyright = false;
  std::wstring player_file_name;  // or the small-file path
  std::wstring mp4_file_name;
  std::unique_ptr<char[]> buffer;
  std::wstring directory;
  int64_t file_length = 0;
  int64_t piece_idx = -1;
  int64_t offset = 0;
  int64_t time = 0;
  int64_t file_index = 0;
  int32_t length = 0;
  int32_t request_tag = 0;
  int32_t file_type = -1;
  bool for_seed = false;
  bool vod = true;
  bool delete_files = false;
};

class CVmFileOp {
public:
  CVmFileOp(int32_t type, std::unique_ptr<CVmFileOpConfiguration> config)
      : m_type(type), m_config(std::move(config)) {}
  virtual ~CVmFileOp() = default;
  CVmFileOp(const CVmFileOp&) = delete;
  CVmFileOp& operator=(const CVmFileOp&) = delete;

  virtual int32_t execute() = 0;
  int32_t get_type() const { return m_type; }
  CVmFileOpConfiguration* config() const { return m_config.get(); }

private:
  const int32_t m_type;
  std::unique_ptr<CVmFileOpConfiguration> m_config;
};

enum FileOpType : int32_t {
  kOpCreateFile = 1,
  kOpCreateDirectory = 2,
  kOpWriteMediaFile = 3,
  kOpWriteSmallFile = 4,
  kOpReadFileForPlayer = 5,
  kOpReadMediaForSeed = 6,
  kOpReadSmallForSeed = 7,
  kOpRename = 8,
  kOpDeleteFile = 9,
  kOpDeleteDirectory = 10,
  kOpCloseFile = 11,
  kOpLoadFile = 12,
  kOpRebuild = 13,
  kOpMp4Parse = 14,
  kOpSetPositionByTime = 15,
};

// Builds the operation of a type (null for a type outside 1..15).
std::unique_ptr<CVmFileOp> make_file_op(int32_t type, std::unique_ptr<CVmFileOpConfiguration> config);

} // namespace FileSystem
