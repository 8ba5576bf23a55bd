/*
 * Serves the web server's task queries from registered local files and canned values. Setters
 * create a task entry on first use, while queries only look it up and answer empty, zero, false,
 * kNoTask or -1 for an unknown hash. Data reads first compare the requested range with the task's
 * stored limit and then open the backing file. One mutex guards all the state and stays held
 * during disk access; the private helpers take no lock themselves, so the public methods must hold
 * it before calling read_vod.
 */
#include "kernel/LocalIO/testing/CVmWebFakeServices.h"

#include <sys/stat.h>

#include "kernel/common/VmNet.h"
#include "kernel/common/VmRawFile.h"

// Replaces only the type and the file list. A limit, playlist or flash details set earlier for the
// hash survive, so the setters may run in either order.
void CVmWebFakeServices::add_vod_task(const VM::peer& hash, std::vector<SubFile> files,
                                      int32_t type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Task& task = m_tasks[hash];
  task.type = type;
  task.files = std::move(files);
}

void CVmWebFakeServices::add_live_task(const VM::peer& hash, std::string playlist) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Task& task = m_tasks[hash];
  // Type 4 is what makes task_read_data look in the chunks instead of the named files.
  task.type = 4;
  task.playlist = std::move(playlist);
}

// On an unknown hash this creates an entry of the default type 2, whose chunks task_read_data does
// not consult until add_live_task sets the type. A repeated sequence number replaces the path.
void CVmWebFakeServices::add_live_chunk(const VM::peer& hash, uint32_t seq, std::string path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tasks[hash].chunks[seq] = std::move(path);
}

void CVmWebFakeServices::set_playlist(const VM::peer& hash, std::string playlist) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tasks[hash].playlist = std::move(playlist);
}

// For a live task the limit applies within each chunk, because read offsets there count from the
// start of the chunk.
void CVmWebFakeServices::set_stored_limit(const VM::peer& hash, uint64_t limit) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tasks[hash].stored_limit = limit;
}

void CVmWebFakeServices::set_flash_details(const VM::peer& hash, uint32_t jm_kind,
                                           std::string bits) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Task& task = m_tasks[hash];
  task.jm_kind = jm_kind;
  task.bits = std::move(bits);
}

void CVmWebFakeServices::set_receiving(const VM::peer& hash, Receiving receiving) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tasks[hash].receiving = receiving;
}

IVmWebServerServices::Receiving CVmWebFakeServices::task_receiving(const VM::peer& info_hash) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_tasks.find(info_hash);
  return it == m_tasks.end() ? Receiving::kNoTask : it->second.receiving;
}

// Drops every setting of the task; a later setter call for the hash starts again from the
// defaults.
void CVmWebFakeServices::remove_task(const VM::peer& hash) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tasks.erase(hash);
}

// Returns a copy made under the lock, so the caller can walk it while the server thread adds
// lines.
std::vector<std::string> CVmWebFakeServices::reports() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_reports;
}

// Counts calls to the three data-reading methods, including those that fail, since the counter is
// raised before the task is looked up.
int CVmWebFakeServices::read_attempts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_read_attempts;
}

// An announced length wins over the real one. Otherwise the file is measured on each call, so
// growth on disk shows up, and a file that cannot be examined counts as 0 bytes.
uint64_t CVmWebFakeServices::file_length(const SubFile& file) {
  if (file.length != 0) return file.length;
  struct stat st {};
  return ::stat(file.path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Opens the file anew for each read. A zero length is refused before the file is touched.
int CVmWebFakeServices::read_file(const std::string& path, uint64_t offset, uint32_t length,
                                  uint8_t* buffer) {
  if (length == 0) return -1;
  raw_file file(path);
  if (file.open(std::ios_base::in) != 0) return -1;
  return file.read_at(buffer, static_cast<int64_t>(offset), length);
}

std::string CVmWebFakeServices::task_get_m3u8(const VM::peer& info_hash) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_tasks.find(info_hash);
  return it == m_tasks.end() ? std::string() : it->second.playlist;
}

std::vector<VmWebSubFile> CVmWebFakeServices::task_get_subfile_infos(const VM::peer& info_hash) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<VmWebSubFile> list;
  auto it = m_tasks.find(info_hash);
  if (it == m_tasks.end()) return list;
  for (const SubFile& file : it->second.files)
    list.push_back(VmWebSubFile{file.name, 1000, file_length(file)});
  return list;
}

// The range must lie wholly below the limit; there are no partial reads. With a limit of 1000,
// offset 900 and length 100 pass, while length 101 gives -1. If two sub-files share a name, the
// first one is read.
int CVmWebFakeServices::read_vod(const Task& task, const std::wstring& file_name, uint64_t offset,
                                 uint32_t length, uint8_t* buffer) {
  if (offset + length > task.stored_limit) return -1;
  for (const SubFile& file : task.files)
    if (file.name == file_name) return read_file(file.path, offset, length, buffer);
  return -1;
}

int CVmWebFakeServices::task_read_data(const VM::peer& info_hash, uint32_t index,
                                       const std::wstring& file_name, uint64_t offset,
                                       uint32_t length, uint8_t* buffer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_read_attempts;
  auto it = m_tasks.find(info_hash);
  if (it == m_tasks.end()) return -1;
  const Task& task = it->second;
  // A live task is addressed by chunk number and ignores the file name; other types use the name
  // and ignore the number.
  if (task.type == 4) {
    auto chunk = task.chunks.find(index);
    if (chunk == task.chunks.end() || offset + length > task.stored_limit) return -1;
    return read_file(chunk->second, offset, length, buffer);
  }
  return read_vod(task, file_name, offset, length, buffer);
}

// Reads by name whatever the type, so a live task that has only chunks answers -1 here.
int CVmWebFakeServices::task_read_buffer(const VM::peer& info_hash, const std::wstring& file_name,
                                         uint64_t offset, uint32_t length, int32_t,
                                         uint8_t* buffer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_read_attempts;
  auto it = m_tasks.find(info_hash);
  if (it == m_tasks.end()) return -1;
  return read_vod(it->second, file_name, offset, length, buffer);
}

uint64_t CVmWebFakeServices::task_get_live_chunk(const VM::peer& info_hash, uint32_t seq) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_tasks.find(info_hash);
  if (it == m_tasks.end()) return 0;
  auto chunk = it->second.chunks.find(seq);
  if (chunk == it->second.chunks.end()) return 0;
  // The zero length makes file_length measure the file. A result of 0 can thus mean no task, no
  // chunk, or an empty or missing file. The stored limit plays no part.
  return file_length(SubFile{L"", chunk->second, 0});
}

int CVmWebFakeServices::task_get_downloaded_subpieces_by_offset(const VM::peer& info_hash,
                                                                const std::wstring&,
                                                                uint64_t offset, uint32_t length,
                                                                int32_t& total,
                                                                int32_t& downloaded) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_tasks.find(info_hash);
  if (it == m_tasks.end()) return -1;
  // Other task types answer 0 but leave both output counters untouched, so the caller has to
  // initialise them.
  if (it->second.type != 2 && it->second.type != 5) return 0;
  // Handled apart because the last byte is computed as offset + length - 1, which for an empty
  // range at offset 0 would wrap around.
  if (length == 0) {
    total = downloaded = 0;
    return 0;
  }
  const uint64_t first = offset / kSubPieceSize;
  const uint64_t last = (offset + length - 1) / kSubPieceSize;
  // Counts each subpiece the range touches, even partly: offset 0 with a length of kSubPieceSize +
  // 1 touches numbers 0 and 1, so total is 2.
  total = static_cast<int32_t>(last - first + 1);
  downloaded = 0;
  // A subpiece counts as downloaded only if its full span is below the limit. With a limit of
  // kSubPieceSize + 1, number 0 counts and number 1 does not.
  for (uint64_t i = first; i <= last; ++i)
    if ((i + 1) * kSubPieceSize <= it->second.stored_limit) ++downloaded;
  return 0;
}

// The hashes are joined without a separator, in map key order; live tasks are left out.
std::string CVmWebFakeServices::task_container_list_tasks() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string out;
  for (const auto& [hash, task] : m_tasks)
    if (task.type == 2 || task.type == 5) out += hash.to_hex();
  return out;
}

bool CVmWebFakeServices::task_get_flash_info(const VM::peer& info_hash) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tasks.count(info_hash) != 0;
}

bool CVmWebFakeServices::task_get_flash_bitfield(const VM::peer& info_hash,
                                                 VmWebFlashBitfield& out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_tasks.find(info_hash);
  if (it == m_tasks.end()) return false;
  const Task& task = it->second;
  out.multi_file = task.files.size() > 1;
  out.jm_kind = task.jm_kind;
  // The size is that of the first file even when there are several; the empty check protects
  // front(). On an unknown hash out is not written at all.
  out.file_size = task.files.empty() ? 0 : file_length(task.files.front());
  out.bits = task.bits;
  return true;
}

// Ignores the file name and reads from the first sub-file, under the same stored limit as the
// other reads.
int CVmWebFakeServices::file_system_read_file_for_player(const VM::peer& info_hash,
                                                         const std::wstring&, uint8_t* buffer,
                                                         uint64_t offset, uint32_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_read_attempts;
  auto it = m_tasks.find(info_hash);
  if (it == m_tasks.end() || it->second.files.empty() || buffer == nullptr) return -1;
  if (offset + length > it->second.stored_limit) return -1;
  return read_file(it->second.files.front().path, offset, length, buffer);
}

void CVmWebFakeServices::http_report(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reports.push_back(line);
}
