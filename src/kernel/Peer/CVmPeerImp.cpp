/*
 * Carries a client peer through its talk with the remote: handshake, availability, interest, choke
 * and close, for on-demand and live tasks alike. Outgoing messages are built as nodes and appended
 * to the peer's send queue, so the order of the calls is the order of the messages. An accepted
 * handshake fills the address record and the version switches, then queues the first requests and
 * the bitfield; the remote's bitfield in turn leads to the interest decision. Live messages keep
 * the remote's window and the chunk map in step. Metafile, subfile and head messages go to the
 * seed exchange, which reaches back through SeedHost.
 */
#include "kernel/Peer/CVmPeerImp.h"

#include <arpa/inet.h>

#include <algorithm>

#include <random>

#include "kernel/CVpGlobalInfo.h"
#include "kernel/Peer/CVmPeerSeedExchange.h"
#include "kernel/Peer/IVmPeerTask.h"
#include "kernel/Peer/VmPeerMessageTypes.h"
#include "kernel/Peer/task_slide_info.h"
#include "kernel/Protocol/vmp_handshake.h"
#include "foundation/VmClock.h"
#include "foundation/VmFormat.h"
#include "kernel/common/VmPeerId.h"
#include "foundation/VmText.h"
#include "foundation/VmUtf.h"
#include "kernel/natdetector/CVmNatDetectorThread.h"
#include "kernel/natdetector/CVmNatInterface.h"
#include "plugin/Dump/VmConfig.h"
#include "plugin/Dump/VmDump.h"
#include "plugin/Dump/VmLog.h"

namespace {

constexpr int32_t kObservedAddressSource = 2;
constexpr uint32_t kMinDetectVersion = 5;
// Log records (the log channel's ids, not dump categories).
constexpr int kRefusedLog = 45;
constexpr int kHandshakeLog = 12;
constexpr int kSubfileLog = 14;
constexpr int kHeadsLog = 80;
constexpr uint32_t kSuppressInstantInfoClient = 2;
constexpr uint32_t kAllPieces = 1000;

// The settings below are held in function-local statics: each is fetched on first use and kept for
// the life of the process, so a later change of the configuration is not seen here.
int peer_track() {
  static const int s_value = config_get_int(config_item::kEnablePeerTrack);
  return s_value;
}
int request2() {
  static const int s_value = config_get_int(config_item::kEnableRequest2);
  return s_value;
}
int digest_check() {
  static const int s_value = config_get_int(config_item::kEnableVmpHandshakeCheck);
  return s_value;
}
int peer_detect() {
  static const int s_value = config_get_int(config_item::kEnablePeerDetect);
  return s_value;
}
int suppliers_top_n() {
  static const int s_value = config_get_int(config_item::kSuppliersTopN);
  return s_value;
}
int interest_resend_ms() {
  static const int s_value = config_get_int(config_item::kInterestResentInterval);
  return s_value;
}

// One engine serves all peers and is advanced without a lock, which holds only while handshakes
// are built on the one kernel thread-pool thread.
uint32_t random_word() {
  static std::mt19937 s_engine{std::random_device{}()};
  return static_cast<uint32_t>(s_engine());
}

// Built on first use, so setting a sink does not depend on the order in which globals of other
// files are constructed. It starts empty, which selects the NAT detector in
// report_observed_address.
CVmPeerImp::ObservedAddressSink& observed_address_sink() {
  static CVmPeerImp::ObservedAddressSink s_sink;
  return s_sink;
}

} // namespace

void CVmPeerImp::set_observed_address_sink(ObservedAddressSink sink) { observed_address_sink() = std::move(sink); }

void CVmPeerImp::report_observed_address(const vmp_handshake& record, uint32_t version) {
  // Versions up to and including 5 are ignored, so 6 is the first whose report counts. A peer in
  // any mode but the active one reports nothing.
  if (peer_detect() == 0 || version <= kMinDetectVersion || m_peer_mode != kModeActive) return;
  // send_handshake fills the port from the UDP port it holds, so the figure says nothing about a
  // TCP link.
  if (link_type() == CVmPerHandlePkt::kLinkTcp) return;
  // The record carries the address big-endian and the port as a host value
  // (little-endian), as send_handshake writes them; the detector takes both
  // in network order. All ones means "not known"; so does zero, which a
  // sender writes when the link did not come through a NAT session, and
  // which as an address would spoil the detector's comparison.
  const uint32_t ip = record.observed_ip();
  const uint16_t port = record.observed_port();
  if (ip == 0xFFFFFFFFu || port == 0xFFFF || ip == 0 || port == 0) return;
  const uint32_t address = htonl(ip);
  if (observed_address_sink()) {
    observed_address_sink()(address, htons(port));
  } else {
    CVmNatInterface::instance()->set_peer_address(address, htons(port));
  }
}

// What the seed exchange needs of this peer and its task.
class CVmPeerImp::SeedHost : public IVmSeedExchangeHost {
public:
  // The host keeps a bare reference and is owned by the peer it points to, so it must not be
  // handed to anything that outlives the peer. Methods that need the task fetch it afresh on each
  // call, because the task may detach between messages.
  explicit SeedHost(CVmPeerImp& peer) : m_peer(peer) {}
  void queue_node(CVmNode&& node) override { m_peer.queue_message(std::move(node)); }
  std::string describe() override { return m_peer.to_text(); }
  std::string describe_short() override { return m_peer.to_short_text(); }
  uint32_t upload_rate() override { return m_peer.upload_rate(); }
  CVmPeerPrefileMgmt& prefile() override { return m_peer.prefile(); }
  bool serves_mp4_heads() override { return m_peer.has_mp4_heads(); }
  int64_t metafile_request_ms() override { return m_peer.m_meta_request_time; }
  uint32_t remote_ipv4() override { return m_peer.m_address.peer.public_ip; }
  uint16_t remote_tcp_port() override { return m_peer.m_address.peer.tcp_port; }
  int64_t subfile_size(int32_t type, uint8_t* buffer) override {
    IVmPeerTask* task = m_peer.task();
    return task != nullptr ? task->subfile_size(type, buffer) : -1;
  }
  void fetch_heads(std::vector<MP4HeadInfo>& heads, bool& ok) override {
    // Cleared first so the caller does not read heads left from an earlier call; without a task
    // the list stays empty and ok is false.
    heads.clear();
    IVmPeerTask* task = m_peer.task();
    if (task == nullptr) {
      ok = false;
      return;
    }
    task->fetch_heads(heads, ok);
  }
  void on_heads(const std::vector<MP4HeadInfo>& heads, bool ok) override {
    if (IVmPeerTask* task = m_peer.task()) task->on_heads(m_peer, heads, ok);
  }
  int32_t store_pushed_metafile(const uint8_t* data, int32_t length) override {
    IVmPeerTask* task = m_peer.task();
    return task != nullptr ? task->store_pushed_metafile(m_peer, data, length) : -1;
  }
  void return_request(const CVmNode& node) override {
    if (IVmPeerTask* task = m_peer.task()) task->return_request(node, m_peer);
  }
  void on_pushed_subfile(uint64_t offset, uint64_t size) override {
    if (IVmPeerTask* task = m_peer.task()) task->on_pushed_subfile(offset, size);
  }
  VM::peer task_hash() override { return m_peer.info_hash(); }

private:
  CVmPeerImp& m_peer;
};

// The exchange is built from the host, so the class must declare m_seed_host ahead of
// m_seed_exchange: members are constructed in declaration order, whatever the order written here.
// On destruction the exchange then goes first, while the host still stands.
CVmPeerImp::CVmPeerImp(int32_t mode)
    : m_seed_host(std::make_unique<SeedHost>(*this)),
      m_seed_exchange(std::make_unique<CVmPeerSeedExchange>(*m_seed_host)) {
  m_peer_mode = mode;
}

// Hands a message on by its type. The size response has no result to pass up and counts as
// handled, as does a type not listed; the other handlers' results go back unchanged.
int32_t CVmPeerImp::on_seed_message(CVmNode& node) {
  switch (node.type) {
  case peer_msg::kPushMeta: return m_seed_exchange->rcv_push_meta(node);
  case peer_msg::kSubfileSizeRequest: return m_seed_exchange->rcv_subfile_size_req(node);
  case peer_msg::kSubfileSizeResponse:
    m_seed_exchange->rcv_subfile_size_res(node);
    return 0;
  case peer_msg::kHeadsInfoRequest: return m_seed_exchange->rcv_heads_info_req(node);
  case peer_msg::kHeadsInfoResponse: return m_seed_exchange->rcv_heads_info_resp(node);
  case peer_msg::kPushSubfile: return m_seed_exchange->rcv_push_subfile(node);
  default: return 0;
  }
}

int32_t CVmPeerImp::send_mp4_heads(const std::vector<MP4HeadInfo>& heads) {
  return m_seed_exchange->send_mp4_heads(heads);
}

// The task may still list this peer as a fast one, so a peer destroyed while bound takes itself
// off first; otherwise the task could be left with a reference to a dead object. A detached peer
// has no task to tell.
CVmPeerImp::~CVmPeerImp() {
  if (m_task == nullptr) return;
  m_task->remove_fast_peer(*this);
  if (dump_enabled(2)) dump_write(2, VM::format("erase fast peer when destruct|peer=%1%|", to_text()));
}

// --- closing and status ---

int32_t CVmPeerImp::close_peer(int32_t reason) {
  if (peer_dump_on()) peer_dump(VM::format("[peer]close_peer|peer=%1%|reason=%2%|", to_text(), reason));
  // Only servers leave a statistics record. It is completed here because the life of the link is
  // known only now; without a task it is filled but goes nowhere. Life is cut to whole seconds:
  // 12900 ms is recorded as 12.
  if (is_super_node() || is_hm_peer()) {
    m_stat.public_ip = htonl(m_address.peer.public_ip);
    m_stat.finish_rtt();
    m_stat.life_s = static_cast<uint32_t>(m_life.elapsed_ms() / 1000);
    m_stat.hm = is_hm_peer() ? 1 : 0;
    if (m_task != nullptr) m_task->record_peer_stat(m_stat);
  }
  // The reason is stored before the state changes, so whatever the move to kClosed sets off can
  // already read it from last_error().
  last_error(reason);
  if (is_fast_peer() && m_task != nullptr) m_task->remove_fast_peer(*this);
  transfer_download_state(kClosed);
  return 0;
}

int32_t CVmPeerImp::get_status(peer_kernel_info& r) {
  r.request_count = static_cast<uint32_t>(get_req());
  r.window = static_cast<uint32_t>(get_slide_window_size());
  r.flag_a = has_flag(kWeUnchoked);
  r.flag_b = has_flag(kHandshakeArrived);
  r.connection_state = m_download_state;
  r.downloading_piece = m_downloading_piece;
  r.choke_time = m_recv_choke_time;
  r.downloaded_bytes = m_download_meter.total_bytes();
  // The remote's rates are held in units of 8192, so 100 becomes 819200. Widening to 64 bits
  // before the multiplication keeps a large figure from wrapping.
  r.counter_a = uint64_t{m_address.peer.download_rate} * 8192;
  r.counter_b = uint64_t{m_address.peer.max_download_rate} * 8192;
  r.uploaded_bytes = m_upload_meter.total_bytes();
  r.remote_completion = remote_completion();
  r.bitfield_received = has_flag(kBitfieldArrived);
  r.peer_interested = has_flag(kRemoteInterested);
  r.sent_interested = has_flag(kWeInterested);
  r.sent_not_interested = has_flag(kWeNotInterested);
  r.unchoke_waited = has_flag(kUnchokeWaited);
  r.peer_unchoked_us = has_flag(kRemoteUnchokedUs);
  r.live_handshake = has_flag(kHandshakeSentFlag);
  r.handshake_time = m_handshake_recv_time;
  r.choke_sending_time = m_send_choke_time;
  r.further_value = m_last_interest_time;
  r.last_subpiece_time = get_last_sub_piece_time();
  return 0;
}

int32_t CVmPeerImp::get_detail(CVpPeerInfo& row) {
  fill_stat(row);
  return 0;
}

// The value matters to command 3 alone, as the argument of the cancel. Command 2 does nothing when
// we have already unchoked the remote, and an unknown command is accepted without effect.
int32_t CVmPeerImp::do_command(int32_t kind, int32_t value) {
  switch (kind) {
  case 1: return choke_remote();
  case 2: return has_flag(kWeUnchoked) ? 0 : unchoke_remote();
  case 3: cancel_download(value); return 0;
  case 4: send_interest(); return 0;
  default: return 0;
  }
}

// --- handshake ---

void CVmPeerImp::send_handshake() {
  CVpGlobalInfo& global = global_info();
  const VM::peer own_id = global.GetGlobalPeerId();
  const VM::peer hash = m_task != nullptr ? m_task->info_hash() : m_info_hash;
  // The remote's address as we hold it travels only to peers whose link
  // kind (the candidate's source, as the pool made the peer) is 2.
  uint32_t observed_ip = 0;
  uint16_t observed_port = 0;
  if (m_address.source == kObservedAddressSource) {
    observed_ip = m_address.peer.public_ip;
    observed_port = m_address.peer.udp_port;
  }
  // Both conditions are needed: the remote must be new enough for the live record, and the window
  // it carries comes from the task. The reference lets the code below fill the shared fields once
  // for either record.
  const bool live_form = m_address.peer.id.version_above_16() && m_task != nullptr;
  vmp_live_handshake live;
  vmp_handshake plain;
  vmp_handshake& record = live_form ? static_cast<vmp_handshake&>(live) : plain;
  if (live_form) {
    task_slide_info window;
    m_task->slide_info(window);
    live.build(window.win_start, window.start_utc, window.abi, window.win_len, window.need_real_bit, hash.data(),
               VM::peer::kSize, own_id.data(), VM::peer::kSize, peer_track() != 0, observed_ip, observed_port,
               random_word(), kHandshakeVersion);
    if (peer_dump_on()) {
      peer_dump(VM::format("[peer]send handshake to live peer|peer=%1%|win_start=%2%|win_len=%3%|abi=%4%|msg_len=%5%|",
                           to_text(), window.win_start, window.win_len, window.abi, live.size()));
    }
  } else {
    plain.build(hash.data(), VM::peer::kSize, own_id.data(), VM::peer::kSize, peer_track() != 0, observed_ip,
                observed_port, random_word(), kHandshakeVersion);
  }
  record.set_max_rates(global.download_max_rate(), global.upload_max_rate());
  record.set_cur_rates(global.download_rate(), global.upload_rate());
  record.set_pool_task_counts(global.peer_pools(), global.active_tasks());
  record.set_peer_counts(global.total_peers(), 0);
  record.set_request2(request2() != 0);
  // Stays last among the setters: the check is refreshed once the fields hold their final values,
  // so a newly added field has to be written above this line.
  record.update_check();

  CVmNode node(peer_msg::kHandshake);
  node.set_payload(record.data(), record.size());
  queue_message(std::move(node));
  // The time and the flag mark the moment of queueing, not of delivery. announce_have and
  // send_live_donothave stay silent until the flag is set, which keeps their messages behind the
  // handshake in the queue.
  m_handshake_send_time = now_ms();
  set_flag(kHandshakeSentFlag, true);
}

int32_t CVmPeerImp::on_handshake_received(const uint8_t* bytes, int32_t length) {
  m_handshake_received = true;
  m_handshake_recv_time = now_ms();
  // A null buffer or a negative length is read as an empty record; without this a negative length
  // would turn into a huge size_t.
  const size_t n = bytes == nullptr || length < 0 ? 0 : static_cast<size_t>(length);
  vmp_handshake record;
  record.assign(bytes, n);
  const bool trusted = is_super_node();
  const uint32_t version = record.version(digest_check() != 0, trusted);
  const peer_id_t remote_id(record.peer_id(), peer_id_t::kSize);
  // A refused handshake returns before any rate, id or version switch is stored and before any
  // reply is queued. Only the arrival time and m_handshake_received have changed by then, along
  // with the error set here.
  if (version == 0 || version == vmp_handshake::kRejected) {
    last_error(kErrorRefusedHandshake);
    if (log_enabled(kRefusedLog)) {
      log_write(kRefusedLog, VM::format("%1%|%2%|%3%", to_text(), version, remote_id.version()));
    }
    return -1;
  }

  const vmp_handshake::rate_bytes rates = record.rates();
  m_address.peer.upload_rate = rates.upload;
  m_address.peer.max_upload_rate = rates.max_upload;
  m_address.peer.max_download_rate = rates.max_download;
  m_address.peer.download_rate = rates.download;
  // Version and length are both checked, because the id alone does not prove that the live fields
  // arrived. A shorter record leaves m_remote_window as it was, and the rest of the handshake is
  // still used.
  if (remote_id.version_above_16() && n >= vmp_handshake::kLiveSize) {
    vmp_live_handshake live;
    live.assign(bytes, n);
    m_remote_window.win_start = live.win_start();
    m_remote_window.start_utc = live.start_utc();
    m_remote_window.abi = live.abi();
    m_remote_window.win_len = live.win_len();
    m_remote_window.need_real_bit = live.need_real_bit();
    if (peer_dump_on()) {
      peer_dump(VM::format("[peer]recv live handshake|peer=%1%|win_start=%2%|start_utc=%3%|abi=%4%|win_len=%5%|"
                           "need_real_bit=%6%|msg_len=%7%|",
                           to_text(), live.win_start(), live.start_utc(), live.abi(), live.win_len(),
                           live.need_real_bit(), n));
    }
  }
  if (peer_dump_on()) {
    // The text places %4% before %3%: the arguments follow its labels, so the
    // line no longer shows the top download rate as upload_rate and the
    // current upload rate as max_download_rate to whoever reads the dump.
    peer_dump(VM::format(
        "[peer info]peer download upload info|peer=%1%|max_upload_rate=%2%|upload_rate=%4%|"
        "max_download_rate=%3%|download_rate=%5%|total_tasks=%6%|running_tasks=%7%|",
        to_text(), rates.max_upload, rates.max_download, rates.upload, rates.download,
        record.peer_pools(), record.active_tasks()));
  }

  report_observed_address(record, version);

  // Each switch is a threshold on the accepted version. Version 9 from an ordinary peer turns on
  // the first two and leaves m_version_above_9 off. A super node never gets the first, so the step
  // below sends it no instant information.
  m_version_above_7 = version > 7 && !trusted;
  m_mp4_heads = version > 8;
  m_version_above_9 = version > 9;

  // Stored before the passive reply, since send_handshake looks at this id to choose between the
  // live and the plain record. Placed after it, the choice would rest on the id held before the
  // handshake.
  m_address.peer.id = remote_id;
  m_stat.handshake = 1;
  set_flag(kHandshakeArrived, true);
  if (log_enabled(kHandshakeLog)) {
    log_write(kHandshakeLog,
              VM::format("%1%|%2%|%3%|%4%|%5%|%6%", to_text(), m_info_hash.to_hex(),
                         rates.max_upload, rates.upload, rates.max_download, rates.download));
  }
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]receive handshake from peer|peer=%1%|rate=%2%|", to_text(), upload_rate()));
  }
  // A passive peer answers here. Its handshake enters the send queue ahead of the size request,
  // instant information and bitfield that follow, so the remote can identify us before it has to
  // handle them.
  if (m_peer_mode == kModePassive) {
    if (peer_dump_on()) {
      peer_dump(VM::format("[peer]send handshake to peer|peer=%1%|rate=%2%|", to_text(), upload_rate()));
    }
    send_handshake();
  }
  // A detached peer gets kind 0. The size, heads and bitfield senders then return by themselves,
  // while instant information can still go out with the task's figures at zero.
  const int32_t kind = m_task != nullptr ? m_task->task_kind() : 0;
  if (kind == IVmPeerTask::kKindSubfiles || kind == IVmPeerTask::kKindSubfilesOnly) {
    send_subfile_size_request();
  } else {
    // An on-demand task a user adds from its bare hash (a play address with
    // no metafile) asks every ordinary peer for its metafile's size too:
    // while the media servers do not answer, only peers hold the metafile,
    // and without the size none of them is ever asked for it: the task
    // waits at 0 per mille for good (the peers end-to-end case
    // BareHashTaskTakesMetafileAndPiecesFromAPeer). A task that holds its
    // metafile has a zero mask and sends nothing here.
    if (kind != IVmPeerTask::kKindLive) send_subfile_size_request();
    send_heads_info_request();
  }
  if (m_version_above_7) {
    if (peer_dump_on()) {
      peer_dump(VM::format("[peer]send instant info to peer first time|peer=%1%|rate=%2%|", to_text(), upload_rate()));
    }
    send_instant_info();
  }
  // A task of subfiles alone holds its bitfield back: on_bitfield sends it after a media server's
  // bitfield has given the task its size.
  if (kind != IVmPeerTask::kKindSubfilesOnly) send_bitfield();
  transfer_download_state(kHandshaked);
  return 0;
}

void CVmPeerImp::send_subfile_size_request() {
  if (m_task == nullptr) return;
  // The low byte of the mask stands for the torrent and the high byte for the json, as the dump
  // splits them: 0x0101 asks for both sizes. Servers are not asked. The mask is also left in
  // m_prefile, which thus knows what this peer was asked for.
  const uint16_t mask = m_task->subfile_mask();
  if (mask == 0 || is_super_node() || is_hm_peer()) return;
  m_prefile.set_subfile_mask(mask);
  CVmNode node(peer_msg::kSubfileSizeRequest);
  node.set_w_lo(0, mask);
  queue_message(std::move(node));
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]send subfile size req to peer|peer=%1%|torrent_size_req=%2%|json_size_req=%3%|",
                         to_text(), mask & 0xFF, mask >> 8));
  }
  if (log_enabled(kSubfileLog)) log_write(kSubfileLog, to_short_text());
}

void CVmPeerImp::send_heads_info_request() {
  if (m_task == nullptr || !m_task->heads_wanted()) return;
  queue_message(CVmNode(peer_msg::kHeadsInfoRequest));
  if (peer_dump_on()) peer_dump(VM::format("[peer]send head info req|peer=%1%|rate=%2%|", to_text(), upload_rate()));
  if (log_enabled(kHeadsLog)) log_write(kHeadsLog, to_short_text());
}

void CVmPeerImp::fill_instant_info(vmp_instant_info& record) {
  CVpGlobalInfo& global = global_info();
  uint32_t figure = 0;
  uint32_t flag = 0;
  if (m_task != nullptr) m_task->instant_info_figures(figure, flag);
  record.set_seed_and_uploaders(global.seeding_tasks(), static_cast<uint32_t>(global.upload_peer_count()));
  record.set_task_counts(global.downloading_tasks(), global.playing_tasks(), global.total_peers(),
                         m_task != nullptr ? static_cast<uint32_t>(m_task->download_peer_count()) : 0, figure, flag);
  record.set_tail(1, 1);
  record.set_rates(global.upload_max_rate(), global.upload_rate(), global.download_max_rate(), global.download_rate(),
                   m_task != nullptr ? m_task->download_rate() : 0);
}

void CVmPeerImp::send_instant_info() {
  if (global_info().client_type() == kSuppressInstantInfoClient) return;
  vmp_instant_info record(0);
  fill_instant_info(record);
  CVmNode node(peer_msg::kInstantInfo);
  node.set_payload(record.data(), vmp_instant_info::kSize);
  queue_message(std::move(node));
  if (peer_dump_on()) {
    peer_dump(VM::format(
        "|send peer instant info|peer=%1%|vmp_seed=%2%|vmp_downloading=%3%|vmp_playing=%4%|"
        "upload_peer_count=%5%|max_upload_rate=%6%|upload_rate=%7%|download_peer_count=%8%|"
        "max_g_d_r=%9%|g_d_rate=%10%|task_d_rate=%11%|",
        to_text(), record[10], record[15], record[16], record[11], record[8], record[9], record[18],
        record[12], record[13], record[14]));
  }
}

int32_t CVmPeerImp::on_instant_info(CVmNode& node) {
  m_remote_instant.assign(node.payload_data(), node.payload().size());
  if (peer_dump_on()) {
    const vmp_instant_info& r = m_remote_instant;
    peer_dump(VM::format("|receive peer instant info|peer=%1%|vmp_seed=%2%|vmp_downloading=%3%|vmp_playing=%4%|"
                         "upload_peer_count=%5%|max_upload_rate=%6%|upload_rate=%7%|download_peer_count=%8%|"
                         "max_g_d_r=%9%|g_d_rate=%10%|task_d_rate=%11%|",
                         to_text(), r[10], r[15], r[16], r[11], r[8], r[9], r[18], r[12], r[13], r[14]));
  }
  return 0;
}

// --- availability, interest and choke ---

void CVmPeerImp::send_bitfield() {
  if (m_task == nullptr) return;
  if (m_task->task_kind() == IVmPeerTask::kKindLive)
    send_live_bitfield();
  else
    send_vod_bitfield();
}

void CVmPeerImp::send_vod_bitfield() {
  if (m_task == nullptr) return;
  const CVpBitField& bits = m_task->bitfield();
  const uint32_t n = m_task->piece_count();
  // Twenty pieces give (20 + 7) / 8 = 3 bytes, the exact length on_bitfield demands at the other
  // end. Taking the smaller bound means that a piece count larger than the bitfield does not read
  // past its storage.
  const uint32_t bytes = std::min((n + 7) / 8, bits.byte_len());
  CVmNode node(peer_msg::kBitfield);
  node.set_payload(bits.data(), bytes);
  queue_message(std::move(node));
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]send bitfield to peer|peer=%1%|rate=%2%|bitcount=%3%|", to_text(), upload_rate(), n));
  }
}

// Without it a remote knows none of the chunks we held before the link
// formed (live haves tell only what arrives later), and it never becomes
// interested: its maintenance pulls only peers whose bitfield it has.
void CVmPeerImp::send_live_bitfield() {
  if (m_task == nullptr) return;
  task_slide_info window;
  std::vector<uint8_t> bytes;
  // Queued whatever the grid answers: an empty window still tells the remote
  // where the window lies.
  m_task->live_bitfield(window, bytes, m_remote_window.need_real_bit != 0);
  CVmNode node(peer_msg::kLiveBitfield);
  // load_live_bitfield reads the window back from these same places. When no bits are attached,
  // the receiver takes the message as a window of clear bits.
  node.set_w(0, window.win_start);
  node.set_w_lo(1, window.win_len);
  if (!bytes.empty()) node.set_payload(bytes.data(), bytes.size());
  queue_message(std::move(node));
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]send livebitfield to peer|peer=%1%|rate=%2%|win_start=%3%|win_len=%4%|bits=%5%|",
                         to_text(), upload_rate(), window.win_start, window.win_len, bytes.size()));
  }
}

int32_t CVmPeerImp::on_bitfield(const uint8_t* bytes, int32_t length) {
  if (m_task == nullptr || length < 0) return -1;
  uint32_t bit_count = m_task->piece_count();
  auto expected = static_cast<int32_t>((uint64_t{bit_count} + 7) / 8);
  // This kind does not check against a piece count; the message sets it instead: 3 bytes are taken
  // as 24 bits, the last few of which may be padding.
  if (m_task->task_kind() == IVmPeerTask::kKindSubfilesOnly) {
    expected = length;
    bit_count = static_cast<uint32_t>(length) * 8;
  }
  if (length != expected) {
    last_error(kErrorBitfieldLength);
    return -1;
  }
  // Set before interest_decision, which answers 0 at once while the flag is clear.
  set_flag(kBitfieldArrived, true);
  m_bitfield.load(bytes, bit_count);
  if (peer_dump_on()) {
    peer_dump(VM::format("[peer]recv bitfield from peer|peer=%1%|rate=%2%|bittotal=%3%|bitset=%4%|", to_text(),
                         upload_rate(), m_bitfield.bit_total(), m_bitfield.set_count()));
  }
  if (m_task->task_kind() == IVmPeerTask::kKindSubfilesOnly && (is_super_node() || is_hm_peer())) {
    // A bare-hash task learns its size from the media server's bitfield and
    // then tells the server which clip it wants.
    CVpBitField clear;
    // A clear field of the same length says that we hold none of those pieces yet. The task is
    // sized first, because send_bitfield reads its piece count and bitfield. The clip is asked for
    // only if the task took the size.
    clear.init(bit_count);
    const bool taken = m_task->init_bitfield_from(clear);
    send_bitfield();
    if (taken) send_media_request_text();
  }
  offer_peer_exchange();
  int32_t result = 0;
  if (m_download_state != kUnchoked) result = interest_decision();
  calc_marks_value(false);
  return result;
}

void CVmPeerImp::send_media_request_text() {
  // The task is used without a test because on_bitfield has already checked it; a new caller must
  // do the same.
  const std::string text = VM::utf32_to_utf8(m_task->media_request_text());
  CVmNode node(peer_msg::kMediaServerText);
  node.set_payload(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  queue_message(std::move(node));
  if (peer_dump_on()) peer_dump(VM::format("[peer]send media request text|peer=%1%|text=%2%|", to_text(), text));
}

void CVmPeerImp::offer_peer_exchange() {
  // Every k-th peer object (by serial) passes on a list of peers: the
  // suppliers' list to a remote that has more than we do, else the other.
  if (peer_track() == 0 || !m_address.peer.id.is_valid()) return;
  // The early return above rules out a division by zero here. With a top count of 20 and a track
  // value of 4, k is 5, so serials 5, 10 and 15 take part; the floor of 1 protects the modulo when
  // the quotient is 0.
  const uint64_t k = static_cast<uint64_t>(std::max(suppliers_top_n() / peer_track(), 1));
  if (serial() % k != 0) return;
  const bool second = remote_completion() > m_task->have_percent();
  std::vector<uint8_t> block = m_task->exchange_message(second, *this);
  if (block.empty()) return;
  CVmNode node(peer_msg::kPeerExchange);
  node.set_payload(std::move(block));
  queue_message(std::move(node));
}

int32_t CVmPeerImp::interest_decision() {
  if (!has_flag(kBitfieldArrived)) return 0;
  // An answer of 0 declares interest. With -1 we keep quiet and drop the link if the remote is a
  // server. With -2 the link closes only if the remote is complete, so at 999 per mille it stays
  // open. With -3 only a boot task declares interest. Any other answer leaves the link as it is.
  const int32_t answer = m_task->download_decision(*this);
  if (answer == 0) {
    if (peer_dump_on()) {
      peer_dump(VM::format("[hope download]send interest to peer|peer=%1%|rate=%2%|", to_text(), upload_rate()));
    }
    send_interest();
  } else if (answer == -1) {
    if (peer_dump_on()) {
      peer_dump(VM::format("[hope download]deny to send interest to peer|peer=%1%|rate=%2%|mgmt_rc=%3%|", to_text(),
                           upload_rate(), answer));
    }
    if (is_super_node() || is_hm_peer()) {
      if (peer_dump_on()) peer_dump(VM::format("[check download]close peer super node close|peer=%1%|", to_text()));
      close_peer(kReasonUselessServer);
    }
  } else if (answer == -2 && remote_completion() == kAllPieces) {
    last_error(kErrorNothingToGet);
    if (peer_dump_on()) peer_dump(VM::format("[check download][close peer have percent 1000|peer=%1%|", to_text()));
    close_peer(kReasonBothComplete);
    return -1;
  } else if (answer == -3 && m_task->task_kind() == IVmPeerTask::kKindBoot) {
    send_interest();
  }
  return 0;
}

void CVmPeerImp::send_interest() {
  const int64_t now = now_ms();
  const int64_t since = now - m_last_interest_time;
  // Repeats within the resend interval are dropped: with an interval of 5000 ms, a call 5000 ms
  // after the last one queues nothing and a call after 5001 ms does. send_not_interested clears
  // the flag, so renewed interest is announced at once.
  if (has_flag(kWeInterested) && since <= interest_resend_ms()) {
    if (peer_dump_on()) {
      peer_dump(VM::format("[peer]has send interest|peer=%1%|last_interest_interval=%2%|", to_text(), since));
    }
    return;
  }
  queue_message(CVmNode(peer_msg::kInterested));
  set_flag(kWeInterested, true);
  set_flag(kWeNotInterested, false);
  m_last_interest_time = now;
  if (peer_dump_on()) {
    peer_dump(VM::format("send interest|last_interest_interval=%1%|now=%2%|peer=%3%|percent=%4%|down=%5%|up=%6%|"
                         "downbytes=%7%|upbytes=%8%|remotedown=%9%|",
                         since, now, to_text(), remote_completion(), download_rate(), upload_rate(),
                         downloaded_bytes(), uploaded_bytes(), uint64_t{m_address.peer.download_rate} * 8192));
  }
}

void CVmPeerImp::send_not_interested() {
  queue_message(CVmNode(peer_msg::kNotInterested));
  m_last_interest_time = now_ms();
  // Giving up interest also forgets the remote's unchoke, so remote_unchoked_us() turns false and
  // the flag has to be earned anew after a later interest.
  set_flag(kWeInterested | kRemoteUnchokedUs, false);
  set_flag(kWeNotInterested, true);
}

void CVmPeerImp::send_choke_state(bool unchoke) {
  queue_message(CVmNode(unchoke ? peer_msg::kUnchoke : peer_msg::kChoke));
  // The two bits are set as opposites. Both are clear until the first call, which is how a remote
  // that was never told anything differs from one that was choked.
  set_flag(kWeUnchoked, unchoke);
  set_flag(kWeChoked, !unchoke);
  m_send_choke_time = now_ms();
  if (peer_dump_on()) {
    peer_dump(VM::format(unchoke ? "[peer]send unchoke to peer|peer=%1%|rate=%2%|"
                                 : "[peer]send choke to peer|peer=%1%|rate=%2%|",
                         to_text(), upload_rate()));
  }
}

void CVmPeerImp::announce_have(uint32_t first, uint32_t count, uint32_t, uint32_t byte_value) {
  if (!has_flag(kHandshakeSentFlag)) return;
  // A count of 0 means a single finished piece, passed over if the remote already has it. Any
  // other count announces a range, with our current rates and byte_value ahead of it, and is not
  // compared with the remote's bitfield.
  if (count == 0) {
    if (m_bitfield.test(first)) return;
    CVmNode have(peer_msg::kHave);
    have.set_w(0, first);
    queue_message(std::move(have));
    return;
  }
  CVpGlobalInfo& global = global_info();
  CVmNode range(peer_msg::kHaveRange);
  range.set_w(0, static_cast<uint32_t>(global.download_rate()));
  range.set_w(1, static_cast<uint32_t>(global.upload_rate()));
  range.set_w(2, byte_value);
  range.set_w(3, first);
  range.set_w(4, count);
  queue_message(std::move(range));
}

// --- live messages: the live chunk bookkeeping builds on these ---

void CVmPeerImp::send_live_have(uint32_t chunk, uint32_t piece, uint32_t count) {
  CVmNode node(peer_msg::kLiveHave);
  // One word carries both figures, count low and piece high, the layout on_live_have unpacks:
  // piece 3 of 40 goes out as 0x00030028. Each must fit in 16 bits.
  node.set_w(0, chunk);
  node.set_w_lo(1, static_cast<uint16_t>(count));
  node.set_w_hi(1, static_cast<uint16_t>(piece));
  queue_message(std::move(node));
  if (peer_dump_on())
    peer_dump(VM::format("[peer]send live have|peer=%1%|chunk_idx=%2%|piece_idx=%3%|piece_count=%4%|", to_text(), chunk,
                         piece, count));
}

void CVmPeerImp::send_live_donothave(uint32_t chunk) {
  if (!has_flag(kHandshakeSentFlag)) return;
  CVmNode node(peer_msg::kLiveDoNotHave);
  node.set_w(0, chunk);
  queue_message(std::move(node));
  if (peer_dump_on()) peer_dump(VM::format("[peer]send live donothave|peer=%1%|chunk_idx=%2%|", to_text(), chunk));
}

void CVmPeerImp::send_window_update(uint32_t start, uint32_t abi, uint32_t length, uint32_t need_bitfield) {
  CVmNode node(peer_msg::kWindowUpdate);
  node.set_w(0, start);
  node.set_w(1, abi);
  // The length travels in 16 bits and need_bitfield in 8, so callers keep them in those ranges. A
  // non-zero need_bitfield makes the receiver answer with its live bitfield.
  node.set_w_lo(2, static_cast<uint16_t>(length));
  node.set_w_b2(2, static_cast<uint8_t>(need_bitfield));
  queue_message(std::move(node));
  if (peer_dump_on())
    peer_dump(VM::format("[peer]send win update|peer=%1%|win_start=%2%|abi=%3%|", to_text(), start, abi));
}

int32_t CVmPeerImp::on_live_bitfield(CVmNode& node) {
  set_flag(kBitfieldArrived, true);
  if (peer_dump_on()) peer_dump(VM::format("[peer]recv live bitfield|peer=%1%|", to_text()));
  return m_chunk_map.load_live_bitfield(node);
}

int32_t CVmPeerImp::on_window_update(CVmNode& node) {
  const uint32_t start = node.w(0);
  const uint16_t length = node.w_lo(2);
  const uint8_t need_bitfield = node.w_b2(2);
  if (peer_dump_on())
    peer_dump(VM::format("[peer]recv win update|peer=%1%|old_win_start=%2%|new_win_start=%3%|old_len=%4%|new_len=%5%|"
                         "need_send_bitfield=%6%|",
                         to_text(), m_remote_window.win_start, start, m_remote_window.win_len, length,
                         static_cast<int>(need_bitfield)));
  // The new window is stored before any reply, because send_live_bitfield takes need_real_bit from
  // m_remote_window and passes it to the task that builds the bits.
  m_remote_window.win_start = start;
  m_remote_window.abi = node.w(1);
  m_remote_window.win_len = length;
  m_remote_window.need_real_bit = need_bitfield;
  if (need_bitfield != 0) send_live_bitfield();
  // Partial chunks behind the new start are let go, so they no longer count against the map's
  // limit.
  m_chunk_map.advance(start);
  return 0;
}

int32_t CVmPeerImp::on_live_have(CVmNode& node) {
  const uint32_t chunk = node.w(0);
  const uint32_t count = node.w_lo(1);
  const uint32_t piece = node.w_hi(1);
  if (peer_dump_on())
    peer_dump(VM::format("[peer]recv live have|peer=%1%|chunk_idx=%2%|piece_count=%3%|piece_idx=%4%|", to_text(), chunk,
                         count, piece));
  return m_chunk_map.on_live_have(chunk, count, piece);
}

// --- the factory's maker ---

void register_client_peer_maker() {
  // Gives the factory a way to make client peers through the interface alone. Each call makes a
  // new peer under shared ownership and passes the mode on; a passive peer queues its own
  // handshake on receiving the remote's.
  set_peer_maker(PeerFamily::kClient, [](int32_t mode) -> std::shared_ptr<IVmPeer> {
    return std::make_shared<CVmPeerImp>(mode);
  });
}
