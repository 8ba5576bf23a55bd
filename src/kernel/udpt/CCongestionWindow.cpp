/*
 * Holds unanswered mini requests in sending order and repeats them through the sender callback.
 * add() appends, acknowledge() erases and then runs the aging rule, and two periodic passes cover
 * silence and old sends. They share the packets' last send times, while m_last_activity drives
 * only the time-out rule and m_earliest_send only lets the one-second pass skip its walk.
 */
#include "kernel/udpt/CCongestionWindow.h"

#include <algorithm>

#include "kernel/common/VmNet.h"
#include "kernel/udpt/CVpUdptStatics.h"
#include "kernel/udpt/VmUdptSettings.h"
#include "kernel/udpt/VmUdptTypes.h"
#include "kernel/udpt/minireq_info.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kLogReport = 1007;

// A missing or short payload gives a default request instead of reading past the data.
minireq_info request_of(const CVpPacket& packet) {
  if (packet.payload() == nullptr || packet.m_payload_length < minireq_info::kSize) return {};
  return minireq_info::read(packet.payload());
}

} // namespace

CCongestionWindow::CCongestionWindow(sender send, CVpUdptStatics* global)
    : m_size(udpt::min_window()), m_send(std::move(send)), m_global(global) {}

// Twice the round trip, raised to the minimum and then cut to the maximum, which wins if the two
// conflict. With limits of 600 and 800, 350 gives 700 and 500 gives 800. The limits are read once,
// on the first call.
int64_t CCongestionWindow::timeout_for(int32_t rtt) {
  static const int rtt_max = config_get_int(config_item::kRttMax);
  static const int rtt_min = config_get_int(config_item::kRttMin);
  return std::min<int64_t>(std::max<int64_t>(2 * static_cast<int64_t>(rtt), rtt_min), rtt_max);
}

void CCongestionWindow::add(std::unique_ptr<CVpPacket> packet, bool send_now) {
  add(std::move(packet), send_now, now_ms());
}

void CCongestionWindow::add(std::unique_ptr<CVpPacket> packet, bool send_now, int64_t now) {
  if (send_now) {
    m_send(*packet);
    ++m_immediate_sends;
    udpt_dump("|send five reqs|des ip=%1%|aging flag=%2%|request_seq=%3%|",
              udpt::dotted(packet->m_address), packet->m_age, packet->m_sequence);
    if (m_global != nullptr) m_global->add_immediate_send();
  }
  // Stamped even when not sent here, so the one-second pass counts from the add.
  packet->m_last_send_ms = static_cast<uint32_t>(now);
  if (m_list.empty()) m_earliest_send = packet->m_last_send_ms;
  const uint32_t sequence = packet->m_sequence;
  m_list.push_back({sequence, std::move(packet)});
  // Only the first add starts the quiet period; later ones do not postpone the time-out.
  if (m_last_activity == 0) m_last_activity = now;
}

bool CCongestionWindow::acknowledge(uint32_t sequence) { return acknowledge(sequence, now_ms()); }

bool CCongestionWindow::acknowledge(uint32_t sequence, int64_t now) {
  bool found = false;
  auto it = std::find_if(m_list.begin(), m_list.end(),
                         [sequence](const entry& e) { return e.sequence == sequence; });
  if (it != m_list.end()) {
    m_list.erase(it);
    m_last_activity = now;
    found = true;
  }
  // Runs after the removal, so the distance is measured from the oldest request still outstanding.
  aging(sequence, now);
  return found;
}

void CCongestionWindow::aging(uint32_t sequence, int64_t now) {
  if (m_list.empty()) return;
  // The signed difference survives sequence wrap. With a window of 13 and 0 at the front, answer 6
  // does nothing, 7 triggers aging, and 0xFFFFFFF0 counts as -16.
  const int32_t distance = static_cast<int32_t>(sequence - m_list.front().sequence);
  if (distance <= m_size / 2) return;
  CVpPacket& first = *m_list.front().packet;
  // The age runs 0, 1, 2, 1, 2 and only a step to 1 sends, so after the first repeat every second
  // detection repeats it.
  first.m_age = first.m_age == 0 ? 1 : (first.m_age == 1 ? 2 : 1);
  if (first.m_age != 1) return;
  m_send(first);
  first.m_last_send_ms = static_cast<uint32_t>(now);
  if (m_global != nullptr) m_global->add_aging_resend();
  udpt_dump("|send aging req|ip=%1%|age=%2%|seq=%3%|seq=%4%|cw_list_size=%5%|cw_size=%6%|",
            udpt::dotted(first.m_address), first.m_age, first.m_sequence, sequence, m_list.size(),
            m_size);
  ++m_aging_resends;
  m_last_activity = now;
  // Moving the repeated request to the back keeps the list in sending order and exposes the next
  // oldest to aging.
  entry moved = std::move(m_list.front());
  m_list.pop_front();
  m_list.push_back(std::move(moved));
}

void CCongestionWindow::timeout_pass(int32_t rtt) {
  if (m_list.empty()) return;
  const int64_t now = now_ms();
  const int64_t bound = timeout_for(rtt);
  const int64_t quiet = now - m_last_activity;
  if (quiet <= bound) return;
  const minireq_info head = request_of(*m_list.front().packet);
  for (auto& [unused, packet] : m_list) {
    const minireq_info r = request_of(*packet);
    // Stops at the first request of another sub-piece, so only the leading run is repeated.
    if (r.piece != head.piece || r.offset != head.offset) break;
    m_send(*packet);
    packet->m_last_send_ms = static_cast<uint32_t>(now);
    if (m_global != nullptr) m_global->add_timeout_resend();
    ++m_timeout_resends;
    udpt_dump("|send timeout req|ip=%1%|age=%2%|seq=%3%|idx=%4%|offset=%5%|midx=%6%|time "
              "interval=%7%|rtt=%8%|",
              udpt::dotted(packet->m_address), packet->m_age, packet->m_sequence, r.piece, r.offset,
              r.midx, quiet, rtt);
  }
  // Restarts the quiet period; otherwise the next call would repeat the same run at once.
  m_last_activity = now;
}

void CCongestionWindow::one_second_pass() {
  const uint32_t now = static_cast<uint32_t>(now_ms());
  // 32-bit clock values: the difference is taken in that width. Every send
  // time only moves forward and a request added is sent "now", so the
  // earliest one seen stays a lower bound until the next walk.
  if (m_list.empty() || static_cast<int32_t>(now - m_earliest_send) <= kResendMs) return;
  // Recomputed over every request, including those just repeated. With sends at 0 and 600, a pass
  // at 1001 repeats the first and leaves 600, so the next walk waits until after 1600.
  uint32_t earliest = now;
  for (auto& [unused, packet] : m_list) {
    if (static_cast<int32_t>(now - packet->m_last_send_ms) > kResendMs) {
      m_send(*packet);
      packet->m_last_send_ms = now;
    }
    if (static_cast<int32_t>(packet->m_last_send_ms - earliest) < 0)
      earliest = packet->m_last_send_ms;
  }
  m_earliest_send = earliest;
}

void CCongestionWindow::clear(uint32_t piece, uint32_t offset, uint32_t length) {
  // A partition, unlike remove_if, keeps the removed entries whole at the end, so their packets
  // can still be read for the dump below. The survivors keep their order.
  auto gone = std::stable_partition(m_list.begin(), m_list.end(), [&](const entry& e) {
    const minireq_info r = request_of(*e.packet);
    return !(r.piece == piece && r.offset == offset && r.length == length);
  });
  for (auto it = gone; it != m_list.end(); ++it) {
    const CVpPacket& p = *it->packet;
    const minireq_info r = request_of(p);
    udpt_dump("|clear_subpiece_minireq|ip=%1%|age=%2%|seq=%3%|idx=%4%|offset=%5%|midx=%6%|",
              udpt::dotted(p.m_address), p.m_age, p.m_sequence, r.piece, r.offset, r.midx);
  }
  m_list.erase(gone, m_list.end());
}

void CCongestionWindow::report(uint32_t address, uint16_t port) {
  if ((m_timeout_resends != 0 || m_aging_resends != 0 || m_immediate_sends != 0) &&
      log_enabled(kLogReport)) {
    log_write(kLogReport, VM::format("%1%|%2%|%3%|%4%|%5%", m_timeout_resends, m_aging_resends,
                                     m_immediate_sends, ip_to_string(address), port));
  }
  // Zeroed even when the log is off, so each report covers only the time since the previous one.
  m_timeout_resends = 0;
  m_aging_resends = 0;
  m_immediate_sends = 0;
}
