// The net grid's media-server and metadata addresses, its ready gate, and
// what the HTTP peers ask of it beyond the client peers' task link.

#include "kernel/SingleThd/CVmNetGrid.h"
#include "kernel/SingleThd/CVmPeersPool.h"
#include "kernel/SingleThd/IContext.h"
#include "kernel/Task/CVmLiveTask.h"
#include "kernel/Task/ITaskForNet.h"
#include "kernel/Task/VmTaskType.h"

void CVmNetGrid::add_web_addr(int32_t kind, const std::wstring& url, int32_t flag) {
  add_web_address(kind, url, flag);
}

int32_t CVmNetGrid::add_web_address(int32_t kind, const std::wstring& url, int32_t flag) {
  if (kind != 0 && kind != 1) return -1;
  const size_t before = m_web_addrs.size();
  const int32_t result = m_web_addrs.add_web_address(kind, url, flag);
  // A URL that did not split waits for nothing: the small file stays as it was.
  if (result == -1 && m_web_addrs.size() == before) return -1;
  set_small_file_state(kind, 0);
  return result;
}

int32_t CVmNetGrid::add_http_peers() {
  return m_web_addrs.add_http_peers(
      [this](const peer_info& peer, const std::string& host, const std::string& path, int32_t kind, bool flag) {
        return m_pool->add_web_peer(peer, host, path, kind, flag);
      });
}

void CVmNetGrid::set_small_file_state(int32_t kind, int32_t state) {
  if (kind == 0 && state == 0 && m_web_addrs.empty()) CVmWebAddrs::clear_ready_delay();
  m_small_files.set_state(kind, state);
}

bool CVmNetGrid::is_ready() {
  if (m_grid_stopwatch.elapsed() < CVmWebAddrs::ready_delay()) return false;
  if (m_small_files.get_state(0) == 0) return true;
  if (m_small_files.get_state(1) == 0) return true;
  return get_task_type() == task::kBoot;
}

int32_t CVmNetGrid::deliver_http_file(IVmPeer& peer, int32_t kind, const uint8_t* data, int32_t length) {
  // The metadata peer names its file 0 (metafile) or 1 (description); the
  // grid's sub-piece kinds count from 1.
  return deliver_small_file(peer, kind == 0 ? kKindMetafile : kKindDescription, data, length);
}

int32_t CVmNetGrid::get_chunk_info(ChunkInfo& out, uint32_t chunk) {
  return m_task != nullptr ? m_task->get_chunk_info(out, chunk) : -1;
}

void CVmNetGrid::on_live_chunks(std::vector<ChunkInfo>& chunks, int32_t link_type) {
  if (chunks.empty()) return;
  if (m_live) {
    const std::list<ChunkInfo> list(chunks.begin(), chunks.end());
    context().update_latest_chunk_info(list);
  }
  if (m_task != nullptr)
    m_task->init_abi_chunk_idx(chunks, static_cast<uint32_t>(link_type)); // -1 unless live
}

void CVmNetGrid::on_live_chunk_gone(uint32_t chunk) {
  if (m_task != nullptr) m_task->on_live_chunk_gone(chunk);
}

void CVmNetGrid::remove_super_node() { m_pool->remove_super_node(); }
