/*
 * Drives one peer through a network pass: handshake and keep-alive, the handshake time-out,
 * received messages, the three queues, and at the end the transport. A step that fails skips the
 * later ones and leads to close_peer. Messages are sorted by the download state, and changes of
 * that state go through transfer_download_state, which keeps the task's count of download peers in
 * step with kUnchoked. The upload count follows the flag kWeUnchoked in the same way. Closing
 * gives back both counts and the unanswered requests, and detaches the task only after that.
 */
#include "kernel/Peer/CVmPeerWithDoRun.h"

#include <arpa/inet.h>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "foundation/VmSettings.h"
#include "kernel/tracker/VmReporter.h"
#include "kernel/udpt/CVpSubpieceBuffers.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int kUploadPeersLog = 10;
constexpr int kPrefileLog = 20;
constexpr int kNetErrorLog = 23;
constexpr int kClosedLog = 24;
constexpr int kNewDownloadPeerLog = 26;
constexpr int kLostDownloadPeerLog = 27;
constexpr int kMediaServerLog = 707;
constexpr int kLiveMessageLog = 1102;

// Bytes/s our download from a peer is paced at once it unchokes us: the
// setting "peer_unchoke_download_rate", read at each unchoke; a value outside
// 1..4294967295 keeps the default.
uint32_t unchoke_download_rate() {
  // Read as 64 bits so that an oversized value is seen as out of range and not wrapped: 4294967296
  // gives the default, not 0.
  const long long v =
      VM::setting_int("peer_unchoke_download_rate", CVmPeerWithDoRun::kUnchokeUploadRate);
  return v >= 1 && v <= 4294967295LL ? static_cast<uint32_t>(v) : CVmPeerWithDoRun::kUnchokeUploadRate;
}

int handshake_time_out_s() {
  // Unlike the unchoke rate, this and the settings below are read once and then hold for every
  // peer until the process ends.
  static const int s_value = config_get_int(config_item::kHandshakeTimeout);
  return s_value;
}
int keep_alive_s() {
  static const int s_value = config_get_int(config_item::kKeepAliveTimeOut);
  return s_value;
}
int first_window() {
  static const int s_value = config_get_int(config_item::kFirstTimeAllocSubBitCount);
  return s_value;
}
int first_time_out() {
  static const int s_value = config_get_int(config_item::kFirstTimeSubBitTimeOut);
  return s_value;
}

} // namespace

// Returns 0 for a good pass, -1 when the peer is closed, its handshake timed out or a queue
// failed, and -2 when the transport failed.
int32_t CVmPeerWithDoRun::do_run(int32_t* counters, int32_t count) {
  // A closed peer leaves here, before the counters, and so adds nothing to the pass totals.
  if (m_download_state == kClosed) return -1;
  // on_closed reports statistics only for a peer that got this far at least once.
  m_has_run = true;

  int32_t result = 0;
  send_handshake_if_due();
  check_keep_alive();
  result = check_handshake_timeout();
  if (result == 0) {
    // Messages come before the queues, so work they queue can be handled in the same pass.
    receive_messages();
    result = process_queues();
  }
  if (result == 0 && execute() < 0) {
    // A value of its own, because the close reason below depends on it: -2 closes with kErrorNet,
    // other failures with kErrorStep.
    result = -2;
    if (log_enabled(kNetErrorLog)) {
      log_write(kNetErrorLog, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", to_short_text(),
                                         download_rate(), get_last_sub_piece_time(),
                                         m_task != nullptr ? m_task->get_candidate_count() : 0,
                                         m_task != nullptr ? m_task->connected_peer_count() : 0,
                                         m_task != nullptr ? m_task->download_rate() : 0,
                                         global_info().download_rate_limit()));
    }
    if (peer_dump_on()) peer_dump(VM::format("[close peer soon]net error|peer=%1%|", to_text()));
  }
  if (result < 0) {
    if (peer_dump_on()) {
      peer_dump(VM::format("[close peer]net error|peer=%1%|peertype=%2%|", to_text(), is_super_node()));
    }
    close_peer(result == -2 ? kErrorNet : kErrorStep);
  }

  // Refreshed before the flags are counted, so the totals show whether answers are waiting now.
  set_flag(kServingWaits, resp_counter() != 0);
  // A null or too short array is left untouched; the two urgent flags then keep the values of an
  // earlier pass.
  if (counters != nullptr && count >= kCounters) {
    // Bit i of the flags adds one to counter i: flags of binary 101 raise counters 0 and 2.
    for (int i = 0; i < kCounters; ++i) counters[i] += static_cast<int32_t>((m_flags >> i) & 1u);
    m_urgent_download = has_key_request(false);
    m_urgent_upload = has_key_request(true);
    if (m_urgent_download) counters[6] += 1;
    if (m_urgent_upload) counters[7] += 1;
  }
  return result;
}

void CVmPeerWithDoRun::send_handshake_if_due() {
  // Only the active side opens the handshake. The state change below makes this happen once; a
  // passive peer stays in kConnected until the remote's handshake comes.
  if (m_download_state != kConnected || m_peer_mode != kModeActive) return;
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]send handshake to peer|peer=%1%|rate=%2%|", to_text(), upload_rate()));
  }
  send_handshake();
  transfer_download_state(kHandshakeSent);
}

void CVmPeerWithDoRun::check_keep_alive() {
  // Widened before the multiplication so that a large number of seconds cannot overflow an int.
  if (m_keep_alive.elapsed_ms() <= int64_t{keep_alive_s()} * 1000) return;
  // Traffic in either direction already shows that the link is alive. The timer is not restarted
  // here, so the keep-alive goes out on the first pass that finds both rates at 0.
  if (m_download_meter.window_rate() != 0 || m_upload_meter.window_rate() != 0) return;
  queue_message(CVmNode(peer_msg::kKeepAlive));
  m_keep_alive.restart();
}

int32_t CVmPeerWithDoRun::check_handshake_timeout() {
  // The limit applies only between sending our handshake and the arrival of the remote's.
  if (m_download_state != kHandshakeSent || has_flag(kHandshakeArrived)) return 0;
  // Reaching the limit is enough: with 10 seconds, 9999 ms passes and 10000 ms closes the peer.
  if (m_life.elapsed_ms() < int64_t{handshake_time_out_s()} * 1000) return 0;
  last_error(kErrorNet);
  // The state is closed here; the -1 then makes do_run call close_peer and skip the rest of the
  // pass.
  transfer_download_state(kClosed);
  return -1;
}

void CVmPeerWithDoRun::receive_messages() {
  Units units;
  recv_pkt(units);
  for (auto& unit : units) {
    if (!unit) continue;
    // Must run before the payload is taken from the node below, since the handlers read it there.
    on_message(unit->node);
    // The bytes are written away: the buffer collects the next sub-piece.
    CVpSubpieceBuffers::give_back(unit->node.take_payload());
  }
}

int32_t CVmPeerWithDoRun::process_queues() {
  // The first failing queue ends the step, and the queues after it are not touched in this pass.
  if (process_req_queue() < 0) return -1;
  if (process_resp_queue() < 0) return -1;
  if (process_chunkinfo_queue() < 0) return -1;
  return 0;
}

int32_t CVmPeerWithDoRun::on_message(CVmNode& node) {
  const int32_t t = node.type;
  if (is_live() && log_enabled(kLiveMessageLog)) log_write(kLiveMessageLog, VM::format("%1%|%2%", to_short_text(), t));

  int32_t result = 0;
  const auto len = static_cast<int32_t>(node.payload().size());
  // Which messages count depends on the state: before the handshake only a handshake is taken,
  // after it the messages listed here. A type that does not fit the state is ignored with result
  // 0, while kClosed gives -1.
  switch (m_download_state) {
  case kClosed: result = -1; break;
  case kHandshaked:
  case kUnchoked:
    switch (t) {
    case peer_msg::kChoke: result = rcv_choke(); break;
    case peer_msg::kUnchoke: result = rcv_unchoke(); break;
    case peer_msg::kInterested: result = rcv_interest(); break;
    case peer_msg::kNotInterested: result = rcv_uninterest(); break;
    case peer_msg::kBitfield: result = on_bitfield(node.payload_data(), len); break;
    case peer_msg::kRequest: result = rcv_request(node.w(0), node.w(1), node.w(2), t); break;
    case peer_msg::kPiece: result = rcv_subpiece(node); break;
    case peer_msg::kMp4Piece: result = rcv_subpiece_mp4(node); break;
    case peer_msg::kLiveBitfield: result = on_live_bitfield(node); break;
    case peer_msg::kWindowUpdate: result = on_window_update(node); break;
    case peer_msg::kInstantInfo: result = on_instant_info(node); break;
    case peer_msg::kChunkInfoRequest: result = rcv_chunkinfo_request(node); break;
    case peer_msg::kChunkInfoResponse: result = rcv_chunkinfo_resp(node); break;
    case peer_msg::kLiveDoNotHave: result = rcv_donothave(node); break;
    case peer_msg::kDoNotHavePiece: result = rcv_donothave_piece(node); break;
    // The six seed and prefile messages share one handler, which tells them apart by the node's
    // type.
    case peer_msg::kPushMeta:
    case peer_msg::kSubfileSizeRequest:
    case peer_msg::kSubfileSizeResponse:
    case peer_msg::kHeadsInfoRequest:
    case peer_msg::kHeadsInfoResponse:
    case peer_msg::kPushSubfile: result = on_seed_message(node); break;
    default: break; // cancel, keep-alive and the rest need no handler here
    }
    break;
  case kConnected:
  case kHandshakeSent:
    // kConnected is included because a passive peer has not sent a handshake of its own yet. Once
    // the state has moved on, a second handshake is ignored.
    if (t == peer_msg::kHandshake) result = on_handshake_received(node.payload_data(), len);
    break;
  default: break;
  }

  // Availability news is taken in every state.
  switch (t) {
  // None of these touches the result, so the outcome of the first switch is what the caller gets.
  case peer_msg::kHaveRange: on_have_range(node); break;
  case peer_msg::kPeerExchange: on_peer_exchange(node.payload_data(), len); break;
  case peer_msg::kHave: on_have(node); break;
  case peer_msg::kLiveHave: on_live_have(node); break;
  default: break;
  }
  return result;
}

// Counts edges, not calls: going from kHandshaked to kUnchoked, again to kUnchoked and then to
// kClosed changes the task's count by 1, 0 and -1. Setting m_download_state directly would leave
// that count wrong.
void CVmPeerWithDoRun::transfer_download_state(int32_t new_state) {
  const int32_t old = m_download_state;
  // Set before the task is told, so code called from here on sees the new state.
  m_download_state = new_state;
  int32_t change = 0;
  // Shared by the two peer logs so that their first eight columns stay the same.
  const auto fields = [this](const std::string& description) {
    return VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%|%8%", description, download_rate(), max_download_rate(),
                      get_last_sub_piece_time(), m_last_error, m_download_meter.total_bytes(), instant_info_text(),
                      m_address.priority);
  };
  if (new_state == kUnchoked && old != kUnchoked) {
    change = 1;
    if (m_task != nullptr) m_task->add_download_peer_count(1);
    if (log_enabled(kNewDownloadPeerLog)) log_write(kNewDownloadPeerLog, fields(to_short_text()));
    if (peer_dump_on()) {
      peer_dump(VM::format("|new unchoke peer|get download peer count|peer=%1%|increase=1|peer_rate=%2%|"
                           "max_peer_rate=%3%|last_subpiece_time=%4%|last_error=%5%|down_bytes=%6%|instant_info=%7%|"
                           "priority=%8%|",
                           to_text(), download_rate(), max_download_rate(), get_last_sub_piece_time(), m_last_error,
                           m_download_meter.total_bytes(), instant_info_text(), m_address.priority));
    }
  } else if (new_state != kUnchoked && old == kUnchoked) {
    change = -1;
    if (m_task != nullptr) m_task->add_download_peer_count(-1);
    if (log_enabled(kLostDownloadPeerLog)) {
      log_write(kLostDownloadPeerLog,
                VM::format("%1%|%2%|%3%|%4%", fields(to_short_text()),
                           m_task != nullptr ? m_task->slide_window_start() : 0, m_handshake_send_time,
                           m_handshake_recv_time));
    }
    if (peer_dump_on()) {
      peer_dump(VM::format("|close unchoke peer|get download peer count|peer=%1%|increase=-1|peer_rate=%2%|"
                           "max_peer_rate=%3%|last_subpiece_time=%4%|last_error=%5%|down_bytes=%6%|instant_info=%7%|"
                           "priority=%8%|vm_peer_type=%9%|",
                           to_text(), download_rate(), max_download_rate(), get_last_sub_piece_time(), m_last_error,
                           m_download_meter.total_bytes(), instant_info_text(), m_address.priority,
                           m_vmp_peer_type));
    }
  }
  // Only the first change to kClosed is logged; release_task_slots may ask for it again on a peer
  // that is already closed.
  if (new_state == kClosed && old != kClosed && log_enabled(kClosedLog)) {
    log_write(kClosedLog, VM::format("%1%|%2%|%3%|%4%|%5%|%6%|%7%", to_short_text(),
                                     download_rate(), get_last_sub_piece_time(),
                                     m_task != nullptr ? m_task->get_candidate_count() : 0,
                                     m_task != nullptr ? m_task->connected_peer_count() : 0,
                                     m_task != nullptr ? m_task->download_rate() : 0,
                                     global_info().download_rate_limit()));
  }
  if (peer_dump_on()) {
    peer_dump(VM::format("|transfer_download_state|old_state=%1%|new_state=%2%|download_peer=%3%|result=%4%|peer=%5%|"
                         "reason=%6%|",
                         old, new_state, m_task != nullptr ? m_task->download_peer_count() : 0, change, to_text(),
                         m_last_error));
  }
}

void CVmPeerWithDoRun::change_upload_peers(int32_t change) {
  CVpGlobalInfo& global = global_info();
  // The global count is read on both sides of the task's update, because the seed statistics need
  // the values before and after the change.
  const auto before = static_cast<uint32_t>(global.upload_peer_count());
  if (m_task != nullptr) m_task->add_upload_peer_count(change);
  const auto after = static_cast<uint32_t>(global.upload_peer_count());
  global.stat_seed_upload_on_unchoke(before, after);
  if (log_enabled(kUploadPeersLog)) {
    log_write(kUploadPeersLog,
              VM::format("%1%|%2%|%3%|%4%|%5%|%6%", change, to_short_text(),
                         m_task != nullptr ? m_task->upload_peer_count() : 0, global.upload_peer_count(),
                         global.spare_upload_peer_count(), global.upload_rate()));
  }
}

// The two flags allow a third state, neither choked nor unchoked, which holds until the first
// decision. Repeating the current state does nothing, so the upload count moves once per real
// change.
void CVmPeerWithDoRun::set_upload_unchoke(bool unchoke) {
  if (unchoke && has_flag(kWeUnchoked)) return;
  if (!unchoke && has_flag(kWeChoked)) return;
  if (unchoke) change_upload_peers(1);
  // A peer that was never unchoked was never counted, so its first choke is sent without taking
  // anything off.
  if (!unchoke && has_flag(kWeUnchoked)) change_upload_peers(-1);
  send_choke_state(unchoke);
}

int32_t CVmPeerWithDoRun::choke_remote() {
  if (peer_dump_on()) peer_dump(VM::format("[peer]begin to send choke to peer|peer=%1%|", to_text()));
  // Done outside set_upload_unchoke, which returns early for a remote already choked; its queued
  // requests are dropped in that case too.
  drop_remote_requests(0);
  set_upload_unchoke(false);
  return 0;
}

int32_t CVmPeerWithDoRun::unchoke_remote() {
  if (peer_dump_on()) peer_dump(VM::format("[peer]begin to send unchoke to peer|peer=%1%|", to_text()));
  // Sends nothing when the remote is already unchoked; rcv_interest has its own way to repeat the
  // message.
  set_upload_unchoke(true);
  return 0;
}

int32_t CVmPeerWithDoRun::on_unchoke() {
  set_flag(kRemoteUnchokedUs, true);
  // Clearing the waiting flag matters for the next choke: with it set, rcv_choke would take the
  // short path and leave the state at kUnchoked.
  set_flag(kRemoteChokedUs | kUnchokeWaited, false);
  transfer_download_state(kUnchoked);
  m_recv_choke_time = now_ms();
  // Zero means no pause, so a pause left by an earlier request time-out ends here.
  set_time_interval(0);
  set_upload_rate(unchoke_download_rate());
  // Request window and time-out start again from the configured first values at each accepted
  // unchoke.
  set_slide_win_time_out(static_cast<uint32_t>(first_window()), static_cast<uint32_t>(first_time_out()));
  m_upload_level = kUnchokeLevel;
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]receive unchoke 1 from peer|peer=%1%|download_peer_count=%2%|", to_text(),
                         m_task != nullptr ? m_task->download_peer_count() : 0));
  }
  return 0;
}

// Gives up downloading from this peer but keeps the connection: the state falls back to
// kHandshaked, which also frees the download slot it held, and the remote is told that we are no
// longer interested.
void CVmPeerWithDoRun::cancel_download(int32_t reason) {
  last_error(reason);
  if (is_fast_peer() && m_task != nullptr) m_task->remove_fast_peer(*this);
  transfer_download_state(kHandshaked);
  drop_queued(-1, reason);
  send_not_interested();
  if (peer_dump_on()) {
    peer_dump(VM::format("|cancel_download|reason=%1%|reason=%2%|peer=%3%|rate=%4%|rq=%5%|", reason, reason,
                         to_text(), download_rate(), get_req()));
  }
}

int32_t CVmPeerWithDoRun::rcv_choke() {
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]receive choke from peer|peer=%1%|rate=%2%|", to_text(), upload_rate()));
  }
  // An unchoke that was put on hold never led to kUnchoked, so there is no download slot to give
  // back. Clearing the flags is enough, and with both interest flags down neither state of our
  // interest stands any more.
  if (has_flag(kUnchokeWaited)) {
    set_flag(kUnchokeWaited | kWeInterested | kWeNotInterested | kRemoteChokedUs | kRemoteUnchokedUs, false);
    return 0;
  }
  // Our interest falls with the choke, so an unchoke that arrives before we show interest again is
  // ignored by rcv_unchoke.
  set_flag(kWeInterested | kRemoteUnchokedUs, false);
  set_flag(kRemoteChokedUs, true);
  m_recv_choke_time = now_ms();
  // Takes this peer off the task's download count if it was unchoked; the queued work is dropped
  // after that.
  transfer_download_state(kHandshaked);
  drop_queued(-1, 0);
  return 0;
}

int32_t CVmPeerWithDoRun::rcv_unchoke() {
  // Without a standing interest of ours the unchoke answers nothing and changes nothing.
  if (!has_flag(kWeInterested)) return 0;
  const bool slot = m_task != nullptr && m_task->need_more_peers();
  // Media servers and hm peers are taken even when the task wants no more peers, or when there is
  // no task.
  if (slot || is_super_node() || is_hm_peer()) {
    on_unchoke();
    if (!is_live()) request_prefile();
    return 0;
  }
  // The unchoke is held: the state and the download count stay as they are, and on_unchoke has not
  // run.
  set_flag(kUnchokeWaited, true);
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]receive unchoke waited from peer|peer=%1%|download_peer_count=%2%|", to_text(),
                         m_task != nullptr ? m_task->download_peer_count() : 0));
  }
  return 0;
}

void CVmPeerWithDoRun::request_prefile() {
  // The choice needs both sizes, so nothing happens until the remote's size answer has been
  // accepted.
  if (!m_prefile.sizes_received() || m_task == nullptr) return;
  const uint16_t mask = m_task->choose_subfiles(m_prefile.torrent_size(), m_prefile.json_size());
  // Above 255 means that the high byte is set, which is the JSON half of the mask: 0x0100 wants
  // it, 0x00FF does not.
  if (mask > 255) m_prefile.set_json_wanted();
  if (log_enabled(kPrefileLog)) {
    log_write(kPrefileLog, VM::format("%1%|%2%|%3%|%4%|%5%", m_prefile.get_subfile_mask(), m_prefile.torrent_size(),
                                      m_prefile.json_size(), mask, to_short_text()));
  }
}

int32_t CVmPeerWithDoRun::rcv_interest() {
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]receive interest from peer|peer=%1%|rate=%2%|", to_text(), upload_rate()));
  }
  set_flag(kRemoteInterested, true);
  set_flag(kRemoteNotInterested, false);
  if (has_flag(kWeUnchoked)) {
    // An interest while the remote is unchoked means it has not taken our
    // unchoke: a choke of ours crossed its interest on the wire (its choke
    // handler withdraws its interest, so it ignored the unchoke after it),
    // or the unchoke never reached it. Nothing else repeats the unchoke, so
    // answer with the state it has missed; counts and times stay as they are.
    queue_message(CVmNode(peer_msg::kUnchoke));
    if (peer_dump_on()) peer_dump(VM::format("[peer]send unchoke again to peer|peer=%1%|", to_text()));
    return 0;
  }
  // Only 0 unchokes the remote. Any other answer chokes it, and so does a missing task, through
  // the -1.
  const int32_t answer = m_task != nullptr ? m_task->evaluate_peer(*this) : -1;
  set_upload_unchoke(answer == 0);
  if (has_flag(kWeUnchoked) && peer_dump_on()) {
    peer_dump(VM::format("[peer]begin to send unchoke to peer|peer=%1%|", to_text()));
  }
  return 0;
}

int32_t CVmPeerWithDoRun::rcv_uninterest() {
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]receive uninterest from peer|peer=%1%|rate=%2%|", to_text(), upload_rate()));
  }
  set_flag(kRemoteNotInterested, true);
  set_flag(kRemoteInterested, false);
  // A remote that wants nothing keeps no upload slot: its requests are dropped and, if it was
  // unchoked, the upload count goes down.
  return choke_remote();
}

void CVmPeerWithDoRun::release_task_slots() {
  if (m_task == nullptr) return;
  // Gives back the download slot if the peer was unchoked; on a closed peer it changes no count.
  transfer_download_state(kClosed);
  if (has_flag(kWeUnchoked)) {
    change_upload_peers(-1);
    // Cleared so that a second call cannot lower the upload count again. No choke message is sent,
    // as the peer is closing.
    set_flag(kWeUnchoked, false);
  }
}

void CVmPeerWithDoRun::on_closed() {
  // Only media servers that went through at least one pass are reported.
  if (m_has_run && is_super_node()) {
    // The larger of the two, so the reported peak is not below the average. The shift turns bytes
    // into units of 1024: 2048000 becomes 2000.
    const uint64_t peak = std::max(m_download_meter.max_rate() >> 10, m_download_meter.average_rate() >> 10);
    const uint64_t average = m_download_meter.average_rate() >> 10;
    const uint64_t total = m_download_meter.take_total(0) >> 10;
    // The link node keeps the address in host order, as the record wants it;
    // the log writes it in network order, as the peer's own records keep it.
    report_media_server_stat(m_info_hash.to_hex(), m_address.peer.public_ip, peak, average, total);
    if (log_enabled(kMediaServerLog)) {
      log_write(kMediaServerLog, VM::format("%1%|%2%|%3%|%4%|%5%|%6%", m_info_hash.to_hex(),
                                            htonl(m_address.peer.public_ip), peak, average, total, to_short_text()));
    }
  }
  // This and the next two steps need the task and do nothing without one, so they must come before
  // the peer is detached.
  release_task_slots();
  return_unanswered_requests();
  // The task's fast-peer list holds this peer by address, marked fast or
  // not (a rebuild lists peers without marking them); it must not outlive
  // the peer, and once detached the destructor can no longer take it out.
  if (m_task != nullptr) m_task->remove_fast_peer(*this);
  attach(nullptr);
  CVmPeerWithQueue::on_closed();
}

void CVmPeerWithDoRun::return_unanswered_requests() {
  if (m_task == nullptr) return;
  // The piece map names this peer in every sub-piece it was asked for; a
  // request left there would never be asked of another source (the task
  // stalls) and would outlive the peer it points to.
  for (auto it = m_send_queue.begin(); it != m_send_queue.end();) {
    if (it->type == peer_msg::kRequest || it->type == peer_msg::kMp4Request) {
      // Handed back before the erase, while the node still exists. The task gets the peer too, so
      // it knows whose request ends.
      m_task->return_request(*it, *this);
      it = m_send_queue.erase(it);
      // Keeps the request counter in step with the queue. Unlike after a time-out, the request
      // window is left alone, since this peer will ask for nothing more.
      add_req_counter(-1);
      continue;
    }
    ++it;
  }
}
