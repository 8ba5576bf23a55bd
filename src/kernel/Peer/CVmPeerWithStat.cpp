/*
 * Turns what is known about a remote peer into a single marks value and a type code, and keeps the
 * inputs fresh. Have, have-range and peer-exchange messages update the remote's bitfield and
 * announced rates or pass new candidates to the task; a have-range also triggers a recompute. The
 * first matching rule picks a base number, which rates, delivery slowness or the piece lead then
 * adjust. The detail row copies the stored marks value, so it shows the latest calculation and
 * does not start a new one.
 */
#include "kernel/Peer/CVmPeerWithStat.h"

#include <arpa/inet.h>

#include <algorithm>

#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Protocol/CVmPeerExchangeMsg.h"
#include "kernel/common/VmPeerId.h"
#include "plugin/Dump/VmConfig.h"

namespace {

// Distinct bases lie at least 0x2000 apart, so peers ranked by different rules stay in separate
// bands while the adjustments are small beside that gap.
constexpr uint32_t kLiveBase = 0x8000;
constexpr uint32_t kSuperNodeBase = 0x12000;
constexpr uint32_t kIdleBase = 0xE000;
constexpr uint32_t kUnchokedBase = 0x6000;
constexpr uint32_t kWeUnchokedBase = 0x8000;
constexpr uint32_t kDifferenceBase = 0xC000;
constexpr int32_t kDifferenceThreshold = 5;
constexpr int32_t kErrorNoGain = 13;
constexpr int32_t kErrorUseless = 14;
constexpr int32_t kExchangeSource = 2;

// The setting is read on the first call and kept for the life of the process, so changing it later
// has no effect.
bool peer_detail() {
  static const bool s_value = config_get_int(config_item::kEnablePeerInfoDetail) == 1;
  return s_value;
}

} // namespace

// The order of the tests matters: a live task wins over everything, and a super node is scored as
// one even before its bitfield arrives. With keep, m_marks_value itself stays as it was.
uint32_t CVmPeerWithStat::calc_marks_value(bool keep) {
  if (keep) {
    m_saved_marks_value = m_marks_value;
    return static_cast<uint32_t>(m_saved_marks_value);
  }
  const uint32_t d = m_address.peer.download_rate;
  const uint32_t u = m_address.peer.upload_rate;
  const uint32_t f = (d + u) / 1000;
  uint32_t marks = 0;
  if (is_live()) {
    marks = kLiveBase - d / 1000;
  } else if (is_super_node()) {
    marks = kSuperNodeBase - d / 1024;
  } else if (!has_flag(kBitfieldArrived)) {
    marks = kIdleBase - f;
  } else if (remote_unchoked_us()) {
    marks = unchoked_score(kUnchokedBase) - f;
  } else if (has_flag(kWeUnchoked)) {
    marks = kWeUnchokedBase - f;
  } else {
    // Signed 64-bit values let a remote that holds more pieces than we do give a negative
    // difference instead of a huge unsigned one. Without a task our count is 0, which leads to the
    // idle rule.
    const auto ours = static_cast<int64_t>(m_task != nullptr ? m_task->bitfield().set_count() : 0);
    const int64_t difference = ours - static_cast<int64_t>(m_bitfield.set_count());
    if (difference > kDifferenceThreshold) {
      // With 20 pieces against 10 the lead is 10, above the threshold of 5, and adds 10 * 100 / 64
      // = 15.
      marks = difference_score(kDifferenceBase) + static_cast<uint32_t>(difference * 100 / 64);
    } else {
      marks = kIdleBase - f;
    }
  }
  m_marks_value = marks;
  return marks;
}

// An interval of -1 means no sub-piece has arrived yet, and has to be tested before slowness is
// used. Otherwise each 100 ms of interval adds one mark: 7000 ms with no request outstanding gives
// a + 70 and type 4.
uint32_t CVmPeerWithStat::unchoked_score(uint32_t a) {
  const int64_t t = get_last_sub_piece_time();
  const auto slowness = static_cast<uint32_t>(t / 100);
  int32_t type = 0;
  uint32_t score = 0;
  if (get_req() > 0) {
    if (t == -1) {
      type = 6;
      score = a + 30;
    } else {
      type = t >= kSlowIntervalMs ? 7 : 8;
      score = a + slowness;
    }
  } else if (t == -1) {
    const bool window = get_slide_window_size() != 0;
    type = window ? 2 : 1;
    score = a + (window ? 1000 : 300);
  } else if (m_task != nullptr && m_task->download_slot(*this) < 1) {
    type = 3;
    score = a + 300;
  } else {
    type = t < kSlowIntervalMs ? 5 : 4;
    score = a + slowness;
  }
  m_vmp_peer_type = type;
  return score;
}

// Having waited for an unchoke takes precedence, so the last error counts only for a peer without
// that flag in which we are not interested. Error 14 then falls through to the common formula with
// -800, while the other errors return early and also subtract the MiB downloaded.
uint32_t CVmPeerWithStat::difference_score(uint32_t a) const {
  int32_t base = has_flag(kUnchokeWaited) ? -800 : -500;
  if (!has_flag(kUnchokeWaited) && has_flag(kWeNotInterested)) {
    const auto mib = static_cast<uint32_t>(m_download_meter.total_bytes() >> 20);
    if (m_last_error == kErrorNoGain) return a - mib - 1000;
    if (m_last_error != kErrorUseless) return a - mib - 200;
    base = -800;
  }
  const int32_t c = is_hm_peer() ? 1 : 0;
  return static_cast<uint32_t>(static_cast<int64_t>(a) + 10 * c + base);
}

void CVmPeerWithStat::fill_stat(CVpPeerInfo& row) {
  const peer_info& p = m_address.peer;
  const int32_t link = link_type();
  row.port = link == CVmPerHandlePkt::kLinkTcp ? p.tcp_port : p.udp_port;
  row.ip = htonl(p.public_ip);
  // Three facts share one number: NAT type 2 on link type 1 from a super node gives 2 + 100 + 500
  // = 602.
  row.nat_type = static_cast<uint16_t>(p.nat_type + 100 * link + (is_super_node() ? 500 : 0));
  row.progress = remote_completion();
  row.download_rate = download_rate();
  row.upload_rate = upload_rate();
  row.downloaded_kib = static_cast<uint32_t>(m_download_meter.total_bytes() / 1024);
  row.uploaded_kib = static_cast<uint32_t>(m_upload_meter.total_bytes() / 1024);
  row.mode = p.link_type;
  if (peer_detail()) {
    row.d_interest = has_flag(kWeInterested) ? 1 : 0;
    row.u_interest = has_flag(kRemoteInterested) ? 1 : 0;
    // 1 means unchoked, 2 choked and 0 neither seen; the unchoked flag wins if both are set.
    row.d_unchoke = has_flag(kRemoteUnchokedUs) ? 1 : has_flag(kRemoteChokedUs) ? 2 : 0;
    row.u_unchoke = has_flag(kWeUnchoked) ? 1 : has_flag(kWeChoked) ? 2 : 0;
  }
  row.d_reqs = static_cast<uint32_t>(get_req());
  row.u_reqs = static_cast<uint32_t>(m_resp_queue.size());
  row.vendor = p.id.version();
  row.location = p.location;
  row.masks = static_cast<uint32_t>(m_marks_value);
  row.urgency_request_sent = m_urgent_download ? 1 : 0;
  row.urgency_request_received = m_urgent_upload ? 1 : 0;
  row.peer_download_rate = p.download_rate * 8;
  row.peer_upload_rate = p.upload_rate * 8;
}

int32_t CVmPeerWithStat::on_have(CVmNode& node) {
  const uint32_t piece = node.w(0);
  if (piece < m_bitfield.bit_total()) m_bitfield.Set(piece);
  return 0;
}

int32_t CVmPeerWithStat::on_have_range(CVmNode& node) {
  const uint32_t first = node.w(3);
  const uint32_t count = node.w(4);
  if (count != 0) {
    set_flag(kBitfieldArrived, true);
    // The sum is taken in 64 bits because a 32-bit one could wrap and pass the check: first 10
    // with count 0xFFFFFFFF would become 9.
    const uint64_t end = uint64_t{first} + count;
    if (end <= m_bitfield.bit_total()) m_bitfield.set_range(first, static_cast<uint32_t>(end));
  }
  m_address.peer.upload_rate = node.w(1);
  m_address.peer.download_rate = node.w(0);
  // Must follow the two rate assignments, since the marks are computed from them.
  calc_marks_value(false);
  return 0;
}

int32_t CVmPeerWithStat::on_peer_exchange(const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0 || m_task == nullptr) return 0;
  const auto n = static_cast<size_t>(length);
  // An incomplete message is dropped whole, so no entry of it reaches the task.
  if (!CVmPeerExchangeMsg::is_complete(bytes, n)) return 0;
  for (const peer_node& entry : CVmPeerExchangeMsg::parse(bytes, n)) m_task->add_exchanged_peer(entry, kExchangeSource);
  return 0;
}
