#include "kernel/Task/VmITaskForNetCommonImplement.h"

#include <cerrno>
#include <ctime>
#include <mutex>

#include "kernel/CVmScopedElapsed.h"
#include "kernel/Task/IPeers.h"
#include "kernel/Task/VmTaskFileUtil.h"
#include "kernel/Task/VmTaskReports.h"
#include "foundation/VmClock.h"
#include "kernel/Task/VmTaskType.h"
#include "kernel/common/VmFile.h"
#include "kernel/common/VmNet.h"
#include "foundation/VmUtf.h"
#include "plugin/Dump/VmDump.h"

namespace {

// A grid that schedules nothing: tasks run and serve what storage holds.
class CVmIdleGrid : public IPeers {
public:
  void resume(bool) override { m_state = 1281; }
  void halt() override { m_state = 0; }
  void pause() override {}
  void leave_trackers() override {}
  void scrape_now() override {}
  void reset_global_rate() override {}
  void set_play_status(int32_t) override {}
  void set_play_rate(int32_t) override {}
  void set_position(uint32_t, uint64_t) override {}
  void set_read_position(uint32_t) override {}
  void report_missing_range(uint32_t, uint32_t) override {}
  void set_read_result(bool) override {}
  void set_head_range(uint32_t, uint32_t) override {}
  void set_tail_range(uint32_t, uint32_t) override {}
  void set_source_state(int32_t, bool) override {}
  void add_web_addr(int32_t, const std::wstring&, int32_t) override {}
  int32_t get_pool_state() override { return m_state; }
  bool is_upload_only() override { return false; }
  int32_t get_active_peer_count() override { return 0; }
  int32_t get_temp_peer_count() override { return 0; }
  bool has_peer_info() override { return false; }
  void get_link_counts(int32_t& a, int32_t& b, int32_t& c) override { a = b = c = 0; }
  void get_pool_counts(int32_t& a, int32_t& b) override { a = b = 0; }
  uint32_t get_context_count() override { return 0; }
  void notify_download_piece(int32_t, int32_t) override {}
  void notify_download_chunk_piece(int32_t, int32_t, int32_t) override {}
  void run() override {}

private:
  int32_t m_state = 0;
};

std::mutex& factory_mutex() {
  static std::mutex m;
  return m;
}
peers_factory& factory_slot() {
  static peers_factory f;
  return f;
}

} // namespace

void set_peers_factory(peers_factory factory) {
  std::lock_guard lock(factory_mutex());
  factory_slot() = std::move(factory);
}

std::unique_ptr<IPeers> ITaskForNetCommonImplement::create_peers() {
  m_report_folder_failure = true;
  peers_factory f;
  {
    std::lock_guard lock(factory_mutex());
    f = factory_slot();
  }
  if (f)
    return f(*this);
  return std::make_unique<CVmIdleGrid>();
}

namespace {

// Makes `dir` (ending in "/") and any missing parent, each with mode 0700.
// 0, or the errno of the step that failed.
int32_t make_response_folder(const std::wstring& dir) {
  for (size_t slash = dir.find(L'/', 1); slash != std::wstring::npos; slash = dir.find(L'/', slash + 1)) {
    const std::wstring part = dir.substr(0, slash);
    if (is_directory(part) == 0)
      continue;
    if (make_directory(part) == 0)
      continue;
    const int32_t error = errno != 0 ? errno : -1;
    if (is_directory(part) != 0) // not made by another thread meanwhile
      return error;
  }
  return 0;
}

// The resolver's IPv4 answer for a whole source text: only a bare host name
// is looked up; a URL answers 0.
uint32_t text_host_address(const std::wstring& text) {
  const std::string narrow = wstring_to_string(text);
  if (narrow.empty() || narrow.find_first_of(":/?#@ ") != std::string::npos)
    return 0;
  return resolve_host(narrow);
}

} // namespace

int32_t ITaskForNetCommonImplement::response_file(const char* data, int32_t length, int32_t type,
                                                  int32_t address_kind, const std::wstring& server,
                                                  uint32_t address) {
  if (data == nullptr)
    return -1;
  CVmScopedElapsed probe(1, 20);
  if (dump_enabled(8))
    dump_write(8, "[ITaskForNet]response file|type=" + std::to_string(type) + "|len=" + std::to_string(length) + "|");
  const std::wstring dir = kernel_serv_dir();
  if (is_directory(dir) != 0) {
    if (const int32_t error = make_response_folder(dir); error != 0) {
      if (m_report_folder_failure) {
        report_shop(1, dir, error, 0);
        m_report_folder_failure = false;
      }
      if (dump_enabled(8))
        dump_write(8, "[itaskFornet]create directory fail|path=" + wstring_to_string(dir) +
                          "|rt=-1|le=" + std::to_string(error) + "|");
      return -2;
    }
  }
  if (type != 0 && type != 1)
    return -1;
  // A source given by host and address (kind 1) keeps its host, its address
  // turned to the other byte order; any other is named by the task's own URL
  // of that file.
  const std::wstring& own = type == 0 ? m_vmp_url : m_json_url;
  const std::wstring host = address_kind == 1 ? server : own;
  const uint32_t host_address = address_kind == 1 ? __builtin_bswap32(address) : text_host_address(own);
  const size_t slash = own.rfind(L'/');
  const std::wstring timed_name = dir + std::to_wstring(static_cast<long long>(std::time(nullptr))) + L"_" +
                                  std::to_wstring(static_cast<long long>(now_ms())) + L"_" +
                                  (slash == std::wstring::npos ? own : own.substr(slash + 1));
  std::wstring path;
  if (type == 1) {
    path = timed_name;
  } else if (std::wstring seed = get_seed_file_name(); !seed.empty()) {
    // A virtual task's metafile is named after its control file. Named by
    // the task's folder, as a directory has no file name of its own, every
    // task's metafile was stored under one name in the control folder: each
    // overwrote the one before, and a restart found no "<stem>.vmp" for its
    // task, which came back without its metafile.
    path = seed;
  } else {
    path = get_task_type() == task::kBoot ? timed_name : dir;
  }
  if (type == 1)
    return on_json_file(path, data, length, address_kind, host, host_address);
  return on_vmp_file(path, data, length, address_kind, host, host_address);
}
