#pragma once
// CVmMp4ParserWorker: one stored MP4 file parsed through the toolkit (reading
// its bytes from piece storage) into a key-frame map of its video track:
// play time in ms -> byte offset of the key-frame sample. Answers
// "nearest key frame at or before" lookups both ways. Created, parsed and
// destroyed on the MP4 parser thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/common/VmPeer.h"

struct mp4_content_t;

namespace mp4_parser {
// What a worker is made from.
struct mp4_file_info {
  std::wstring file_name;
  std::wstring directory;
  int32_t value = 0;
  VM::peer hash;
  int64_t file_index = 0;
  int64_t extra = 0;
};
} // namespace mp4_parser

namespace FileSystem {

struct KeyFrame {
  uint64_t time_ms = 0;
  uint64_t offset = 0;
  bool key = true;
};

class CVmMp4FileQuerierImpl;

class CVmMp4ParserWorker : public mp4_parser::mp4_file_info {
public:
  explicit CVmMp4ParserWorker(const mp4_parser::mp4_file_info& info);
  ~CVmMp4ParserWorker();
  CVmMp4ParserWorker(const CVmMp4ParserWorker&) = delete;
  CVmMp4ParserWorker& operator=(const CVmMp4ParserWorker&) = delete;

  // 0 once the key-frame map is built, -1 while the file cannot be parsed
  // (not yet stored, not an MP4, no samples in the video track).
  int32_t parse();
  bool is_finish() const { return m_finished; }
  // Key frame at or before `time` (the first one for an earlier time): its
  // offset, with `time` set to its time. A time after the last key frame
  // answers 0 and leaves `time`.
  uint64_t offset_for_time(uint64_t& time) const;
  // Key frame at or before `offset`: its time, with `offset` set to its
  // offset; at or past the last key frame: the total duration and `last`.
  uint64_t time_for_offset(uint64_t& offset, bool& last) const;

  uint64_t duration_ms() const { return m_duration_ms; }
  const std::vector<KeyFrame>& key_frames() const { return m_map; }
  // For tests of the lookups.
  void set_map(std::vector<KeyFrame> map, uint64_t duration_ms);

private:
  uint64_t m_duration_ms = 0;
  std::vector<KeyFrame> m_map;
  std::unique_ptr<CVmMp4FileQuerierImpl> m_querier;
  std::shared_ptr<mp4_content_t> m_content;
  bool m_finished = false;
};

// One worker at a time (a new one replaces every other). MP4 parser thread.
class CVmMp4ParserWorkerMap {
public:
  static CVmMp4ParserWorkerMap& instance();
  bool has_worker(const VM::peer& hash) const;
  bool is_finished(const VM::peer& hash) const;
  int32_t create_worker(const mp4_parser::mp4_file_info& info);
  int32_t remove_worker(const VM::peer& hash);
  int32_t parse_all();
  bool offset_for_time(const VM::peer& hash, int64_t& time, int64_t& offset,
                       int64_t* keyframe_time = nullptr) const;
  bool time_for_offset(const VM::peer& hash, int64_t& time, int64_t& offset, bool& last) const;
  void clear();

private:
  mutable std::recursive_mutex m_mutex;
  std::map<VM::peer, std::unique_ptr<CVmMp4ParserWorker>> m_workers;  // guarded by m_mutex
};

} // namespace FileSystem
