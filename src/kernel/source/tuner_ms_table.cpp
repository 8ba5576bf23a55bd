/*
 * Collects addresses per hash and turns them into peer records when asked. add() only stores;
 * nothing reaches the receiver until announce(), which sends the hash's whole list in one call, so
 * a repeated call repeats earlier addresses. The instance mutex guards just the singleton pointer,
 * so callers must be done with the reference before destroy().
 */
#include "kernel/source/tuner_ms_table.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/VmFormat.h"
#include "kernel/common/VmNet.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
std::mutex s_tuner_ms_table_instance_mutex;
std::unique_ptr<tuner_ms_table>
    s_tuner_ms_table_instance; // guarded by s_tuner_ms_table_instance_mutex
constexpr int kTunerMsTableDumpCategory = 28;
} // namespace

tuner_ms_table& tuner_ms_table::instance() {
  std::lock_guard<std::mutex> lock(s_tuner_ms_table_instance_mutex);
  if (!s_tuner_ms_table_instance) s_tuner_ms_table_instance = std::make_unique<tuner_ms_table>();
  return *s_tuner_ms_table_instance;
}

void tuner_ms_table::destroy() {
  std::lock_guard<std::mutex> lock(s_tuner_ms_table_instance_mutex);
  s_tuner_ms_table_instance.reset();
}

void tuner_ms_table::set_receiver(iTunerBroker* receiver) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // May be null, which turns sending off; otherwise the object must outlive the table or be
  // replaced first.
  m_receiver = receiver;
}

void tuner_ms_table::add(const std::string& hash, uint32_t ip, uint16_t port) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<address>& list = m_table[hash];
  const address entry{ip, port};
  if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
}

bool tuner_ms_table::has(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_table.find(hash);
  return it != m_table.end() && !it->second.empty();
}

std::vector<tuner_ms_table::address> tuner_ms_table::addresses(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_table.find(hash);
  // A copy, so the caller can walk it after the lock is released.
  return it == m_table.end() ? std::vector<address>{} : it->second;
}

void tuner_ms_table::fill_peer_id(uint8_t* id) {
  std::memset(id, 0, tracker_common::kHashSize);
  uint32_t word = 0;
  // Goes through memcpy because byte 14 need not be aligned for a 32-bit access. The word covers
  // bytes 14 to 17; on a little-endian machine the mark makes byte 14 equal 0x20.
  std::memcpy(&word, id + 14, 4);
  word |= 1u << 5;
  std::memcpy(id + 14, &word, 4);
}

void tuner_ms_table::announce(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto it = m_table.find(hash);
  if (it == m_table.end() || it->second.empty()) return;
  tracker_common::announce_notify_t notify;
  for (const auto& [ip, port] : it->second) {
    tracker_common::peer_info_t peer;
    peer.public_ip = ip;
    peer.local_ip = ip;
    peer.public_port = port;
    peer.local_port = port;
    // Kept in network byte order, unlike the two ports above.
    peer.third_port = htons(port);
    peer.nat_type = 3;
    fill_peer_id(peer.peer_id);
    notify.peers.push_back(peer);
    const std::string dotted = ip_to_string(htonl(ip));
    if (log_enabled(232)) log_write(232, VM::format("%1%|%2%", dotted, port));
    if (dump_enabled(kTunerMsTableDumpCategory))
      dump_write(kTunerMsTableDumpCategory, VM::format("|tuner_ms|ip=%1%|port=%2%|", dotted, port));
  }
  // The mutex is recursive, so the receiver can call back into the table on this thread, but it
  // must not wait for another thread that needs the table.
  if (m_receiver != nullptr) m_receiver->on_peer_list(hash, notify, 1, 15);
}
