#include "kernel/Task/VmITaskForNetCommonImplement.h"

#include <mutex>

#include "kernel/Task/IPeers.h"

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
  peers_factory f;
  {
    std::lock_guard lock(factory_mutex());
    f = factory_slot();
  }
  if (f)
    return f(*this);
  return std::make_unique<CVmIdleGrid>();
}
