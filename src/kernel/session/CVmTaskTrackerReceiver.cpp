/*
 * Turns the client's callbacks into heap records on three lists, or into report, dump and log text
 * on the spot. Each record is built before the lock is taken, so the lock covers only the append.
 * take_results empties all three lists in one go, and the caller then works through them without
 * the lock.
 */
#include "kernel/session/CVmTaskTrackerReceiver.h"

#include <arpa/inet.h>

#include <cstdio>

#include "foundation/VmFormat.h"
#include "kernel/session/VmTrackerProxyServices.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {
constexpr int kDumpCategory = 6;
constexpr int kConnectLog = 204;

std::string task_tracker_receiver_hex_of(const std::string& hash) {
  return VM::peer(hash.data(), std::min<size_t>(hash.size(), VM::peer::kSize)).to_hex();
}
} // namespace

void CVmTaskTrackerReceiver::on_error(const std::string& hash, int code, const std::string& text) {
  auto record = std::make_unique<tracker_announce_err_t>();
  record->hash = VM::peer(hash.data(), std::min<size_t>(hash.size(), VM::peer::kSize));
  record->code = code;
  record->text = text;
  std::lock_guard<std::recursive_mutex> lock(m_receiver_mutex);
  m_queues.errors.push_back(std::move(record));
}

void CVmTaskTrackerReceiver::on_peer_list(const std::string& hash,
                                          const tracker_common::announce_notify_t& notify, int group_flag,
                                          uint16_t group_rank) {
  auto record = std::make_unique<task_peerinfo_t>(make_task_peerinfo(hash, notify, group_flag, group_rank));
  std::lock_guard<std::recursive_mutex> lock(m_receiver_mutex);
  m_queues.peer_lists.push_back(std::move(record));
}

// The lock is taken anew for each state, so a take_results in between can split one notification
// over two batches. Empty states queue nothing.
void CVmTaskTrackerReceiver::on_scrape(const tracker_common::scp_notify_t& notify) {
  for (const auto& state : notify.states) {
    auto record = std::make_unique<tracker_common::task_state_t>(state);
    std::lock_guard<std::recursive_mutex> lock(m_receiver_mutex);
    m_queues.scrapes.push_back(std::move(record));
  }
}

void CVmTaskTrackerReceiver::on_report(const std::string& hash, uint32_t ip, uint32_t value, int kind,
                                       int transport) {
  // snprintf cuts the text at 1023 characters and keeps the terminator. The unsigned value is
  // printed as signed, so 0xFFFFFFFF appears as -1.
  char text[1024] = {};
  std::snprintf(text, sizeof(text), "dt=tracker&ih=%s&tip=%u&tu=%d&wtp=%d&wtt=%d",
                task_tracker_receiver_hex_of(hash).c_str(), ip, static_cast<int>(value), kind,
                transport);
  tracker_proxy_services().report_record(text);
}

void CVmTaskTrackerReceiver::on_connect(const std::string& hash, uint32_t ip, uint32_t value, int kind,
                                        int transport) {
  if (dump_enabled(kDumpCategory))
    dump_write(kDumpCategory,
               VM::format("|%1%|ip=%2%|du=%3%|type=%4%|net_type=%5%|",
                          task_tracker_receiver_hex_of(hash), ip, value, kind, transport));
  // The log converts the address with ntohl while the dump prints it as received. On a
  // little-endian machine 0x0100007F is dumped as 16777343 and logged as 2130706433.
  if (log_enabled(kConnectLog))
    log_write(kConnectLog, VM::format("%1%|%2%|%3%|%4%|%5%", task_tracker_receiver_hex_of(hash),
                                      ntohl(ip), value, kind, transport));
}

void CVmTaskTrackerReceiver::on_redirect(const std::string& hash, uint32_t old_ip, uint32_t new_ip) {
  if (dump_enabled(kDumpCategory))
    dump_write(kDumpCategory, VM::format("|%1%|ip=%2%|redirected_ip=%3%|",
                                         task_tracker_receiver_hex_of(hash), old_ip, new_ip));
}

// Swapping with a fresh set costs the same however many records wait, so the client's thread is
// held up only briefly.
CVmTaskTrackerReceiver::queues CVmTaskTrackerReceiver::take_results() {
  queues out;
  std::lock_guard<std::recursive_mutex> lock(m_receiver_mutex);
  std::swap(out, m_queues);
  return out;
}
