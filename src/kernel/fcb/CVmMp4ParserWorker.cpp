/*
 * Turns a stored MP4 into a list of key frames and answers seeks from it. A worker's constructor
 * hands the toolkit a querier, through which parse reads the file from piece storage; the lookups
 * then scan the resulting m_map. CVmMp4ParserWorkerMap owns the workers by hash, takes its mutex
 * around each call and refuses lookups until the worker has finished. The toolkit is set up and
 * shut down by the worker's constructor and destructor, so an old worker has to be destroyed
 * before a new one is built.
 */
#include "kernel/fcb/CVmMp4ParserWorker.h"

#include "kernel/CVmScopedElapsed.h"
#include "foundation/VmUtf.h"
#include "kernel/fcb/VmFcbDump.h"
#include "kernel/fcb/VmFileSystem.h"
#include "mp4_explorer/container_boxes.h"
#include "mp4_explorer/i_file_querier.h"
#include "mp4_explorer/mp4_sample_table.h"
#include "mp4_explorer/mp4_toolkit.h"

namespace FileSystem {

// Serves the toolkit's reads of a stored file from piece storage: the first
// name is the task's info hash in hex, the second the file's path.
class CVmMp4FileQuerierImpl : public i_file_querier {
public:
  int open(const std::string&, const std::string&) override { return 0; }
  void close(const std::string&, const std::string&) override {}
  int read(const std::string& hash_hex, const std::string& path, uint64_t offset,
           uint8_t* destination, uint32_t& length) override {
    // The storage read takes a signed 32-bit length, and a larger value would turn negative in the
    // cast below.
    if (length > static_cast<uint32_t>(INT32_MAX)) return -1;
    return file_system_read_file_for_player(peer_from_hex(hash_hex), string_to_wstring(path),
                                            reinterpret_cast<char*>(destination), offset,
                                            static_cast<int32_t>(length));
  }
  int size(const std::string& hash_hex, const std::string&, uint64_t& size) override {
    size = file_system_get_task_len(peer_from_hex(hash_hex));
    return 0;
  }
};

CVmMp4ParserWorker::CVmMp4ParserWorker(const mp4_parser::mp4_file_info& info)
    : m_querier(std::make_unique<CVmMp4FileQuerierImpl>()) {
  file_name = info.file_name;
  directory = info.directory;
  value = info.value;
  hash = info.hash;
  // The toolkit receives a plain pointer; ownership of the querier stays with m_querier, which
  // must therefore live until uninit.
  mp4_toolkit::init(mp4_toolkit::instance(), m_querier.get(), nullptr);
}

CVmMp4ParserWorker::~CVmMp4ParserWorker() {
  // The parsed content is released before the toolkit is shut down. Both steps run while m_querier
  // still exists, because members are destroyed after this body.
  m_content.reset();
  mp4_toolkit::uninit();
}

int32_t CVmMp4ParserWorker::parse() {
  i_mp4_parser* parser = mp4_toolkit::parser(mp4_toolkit::instance());
  if (parser == nullptr) return -1;
  try {
    m_content = parser->parse(hash.to_hex(), wstring_to_string(directory + file_name));
  } catch (const std::exception&) {
    m_content.reset();
  }
  if (!m_content || m_content->moov == nullptr) return -1;
  // Results are gathered in locals and stored only at the end, so a return of -1 from the track
  // loop leaves the earlier map, duration and finished flag as they were.
  std::vector<KeyFrame> map;
  uint64_t duration = 0;
  for (const trak_box* trak : m_content->moov->_traks) {
    if (trak == nullptr || trak->_mdia == nullptr || trak->_mdia->_hdlr == nullptr) continue;
    const std::string type = trak->_mdia->_hdlr->handler_type();
    dump20("total play duration|trak type=%1%|", type);
    // Other tracks add nothing. A file without a video track still finishes, with an empty map and
    // a duration of 0.
    if (type != "vide") continue;
    const mdhd_box* mdhd = trak->_mdia->_mdhd;
    // A time scale of 0 gives a duration of 0 instead of a division by zero.
    duration = mdhd != nullptr && mdhd->_time_scale != 0
                   ? static_cast<uint64_t>(1000.0f * (static_cast<float>(mdhd->_duration) /
                                                      static_cast<float>(mdhd->_time_scale)))
                   : 0;
    // Only logged: the key-frame map comes from the sample table below.
    const stbl_box* stbl = trak->_mdia->_minf != nullptr ? trak->_mdia->_minf->_stbl : nullptr;
    uint64_t sync_time = 0;
    uint32_t sync_sample = 0;
    if (stbl == nullptr || stbl->_stss == nullptr ||
        stbl->_stss->find_sync_sample(sync_time, sync_sample) != 0)
      dump20("get keyframe fail|trak time=%1%|", 0);
    // An empty sample table leaves the worker unfinished; a table whose
    // sync samples all lie outside it gives a finished parse without key
    // frames.
    std::vector<mp4_content_t::_sample_info_t> samples;
    // The samples serve only to detect an empty table; the frames themselves come from
    // mp4_key_frames.
    if (mp4_build_sample_table(*m_content, *trak, samples) != 0 || samples.empty()) return -1;
    std::vector<mp4_key_frame_t> frames;
    if (mp4_key_frames(*m_content, *trak, frames) != 0) return -1;
    for (const auto& f : frames) {
      map.push_back({f.start_ms, f.offset, true});
      dump20("keyframe time-offset-map(2)|duration=%1%|offset=%2%|", f.start_ms, f.offset);
    }
  }
  m_map = std::move(map);
  m_duration_ms = duration;
  m_finished = true;
  return 0;
}

void CVmMp4ParserWorker::set_map(std::vector<KeyFrame> map, uint64_t duration_ms) {
  m_map = std::move(map);
  m_duration_ms = duration_ms;
  m_finished = true;
}

// Scans for the first frame later than `time` and steps back one, which relies on m_map being in
// ascending time order. With frames at 0, 2000 and 4000 ms, asking for 3000 stops at 4000 and
// picks 2000; asking for 5000 runs off the end, so the offset stays 0 and the time stays 5000.
uint64_t CVmMp4ParserWorker::offset_for_time(uint64_t& time) const {
  const uint64_t asked = time;
  uint64_t offset = 0;
  for (size_t i = 0; i < m_map.size(); ++i) {
    if (time < m_map[i].time_ms) {
      // At index 0 the time lies before the first frame and there is nothing to step back to, so
      // the first frame is used.
      const size_t pick = i >= 1 ? i - 1 : 0;
      time = m_map[pick].time_ms;
      offset = m_map[pick].offset;
      break;
    }
    if (m_map[i].time_ms == time) {
      offset = m_map[i].offset;
      break;
    }
  }
  dump20("(near and less)|const time=%1%||time=%2%|offset=%3%|", asked, time, offset);
  return offset;
}

// With offsets 100, 500 and 900 at 0, 2000 and 4000 ms and a duration of 6000, asking for 600
// gives offset 500 and time 2000. Asking for 950 gives time 6000 with `last` set and the offset
// left at 950. `last` is only ever set to true here, so the caller must clear it first. An empty
// map answers 0 and touches neither argument.
uint64_t CVmMp4ParserWorker::time_for_offset(uint64_t& offset, bool& last) const {
  if (m_map.empty()) return 0;
  const uint64_t asked = offset;
  // Starting from the last frame's time makes an offset past every frame end up in the `last`
  // branch below without a separate case.
  uint64_t time = m_map.back().time_ms;
  for (size_t i = 0; i < m_map.size(); ++i) {
    if (offset < m_map[i].offset) {
      const size_t pick = i >= 1 ? i - 1 : 0;
      offset = m_map[pick].offset;
      time = m_map[pick].time_ms;
      break;
    }
    if (m_map[i].offset == offset) {
      time = m_map[i].time_ms;
      break;
    }
  }
  // The test is on the time, so an exact hit on the last frame also answers the total duration.
  if (time == m_map.back().time_ms) {
    last = true;
    time = m_duration_ms;
  }
  dump20("(near and less)|const offset=%1%||time=%2%|offset=%3%|is_keyframe=%4%|", asked, time,
         offset, last);
  return time;
}

CVmMp4ParserWorkerMap& CVmMp4ParserWorkerMap::instance() {
  // Held by pointer and not deleted, so no worker destructor calls into the toolkit during static
  // destruction at exit.
  static CVmMp4ParserWorkerMap* map = new CVmMp4ParserWorkerMap();  // lives until exit
  return *map;
}

bool CVmMp4ParserWorkerMap::has_worker(const VM::peer& hash) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_workers.count(hash) != 0;
}

bool CVmMp4ParserWorkerMap::is_finished(const VM::peer& hash) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_workers.find(hash);
  return it != m_workers.end() && it->second->is_finish();
}

int32_t CVmMp4ParserWorkerMap::create_worker(const mp4_parser::mp4_file_info& info) {
  // The existing workers go first, because a worker destroyed after the new one was built would
  // shut down the toolkit the new one had just initialised. remove_worker locks the same mutex
  // again, which is why it is recursive.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  while (!m_workers.empty()) remove_worker(m_workers.begin()->first);
  m_workers.emplace(info.hash, std::make_unique<CVmMp4ParserWorker>(info));
  return 0;
}

int32_t CVmMp4ParserWorkerMap::remove_worker(const VM::peer& hash) {
  // Built before the lock is taken, so its scope includes the wait for the mutex as well as the
  // worker's destruction.
  CVmScopedElapsed probe(74, 200);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_workers.erase(hash);
  return 0;
}

// The result of each parse is dropped; callers learn of success through is_finished. The mutex is
// held throughout, so lookups from other threads wait until the parsing ends.
int32_t CVmMp4ParserWorkerMap::parse_all() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (auto& [hash, worker] : m_workers) worker->parse();
  return 0;
}

bool CVmMp4ParserWorkerMap::offset_for_time(const VM::peer& hash, int64_t& time, int64_t& offset,
                                            int64_t* keyframe_time) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_workers.find(hash);
  if (it == m_workers.end() || !it->second->is_finish()) return false;
  // A negative time would become a huge unsigned value and land past the last frame, so it is
  // treated as 0.
  uint64_t t = time < 0 ? 0 : static_cast<uint64_t>(time);
  offset = static_cast<int64_t>(it->second->offset_for_time(t));
  time = static_cast<int64_t>(t);
  if (keyframe_time != nullptr) *keyframe_time = time;
  return true;
}

bool CVmMp4ParserWorkerMap::time_for_offset(const VM::peer& hash, int64_t& time, int64_t& offset,
                                            bool& last) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_workers.find(hash);
  if (it == m_workers.end() || !it->second->is_finish()) return false;
  // Negative offsets count as 0 for the same reason as negative times above. When the lookup is
  // refused, time, offset and last keep the caller's values.
  uint64_t o = offset < 0 ? 0 : static_cast<uint64_t>(offset);
  time = static_cast<int64_t>(it->second->time_for_offset(o, last));
  offset = static_cast<int64_t>(o);
  return true;
}

void CVmMp4ParserWorkerMap::clear() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_workers.clear();
}

} // namespace FileSystem
