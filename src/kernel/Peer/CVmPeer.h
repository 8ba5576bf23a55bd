#pragma once
// CVmPeer: the bottom of the client-peer chain (CVmPeer -> CVmPeerWithConnect
// -> CVmPeerWithQueue -> CVmPeerWithDoRun -> CVmPeerWithStat -> CVmPeerImp).
// It holds everything a client peer knows about its remote and its own
// progress, and implements the peer operations that need no protocol: the
// queueing of request nodes, upload and download pacing, descriptions for
// the logs, the bond to a task, the address record of the connection and the
// queries on these fields. The upper layers read and write its fields.
//
// Ownership: the pool owns the peer (std::shared_ptr); the peer holds its
// transport by shared reference and never closes it itself. The task link
// is borrowed: the task detaches its peers before it goes away.
// Threads: every operation runs on the kernel thread-pool thread.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "kernel/CVPTokenBucket.h"
#include "kernel/CVmRateMeter.h"
#include "kernel/Peer/CVmPeerPrefileMgmt.h"
#include "kernel/Peer/CVmPeerReqMgmt.h"
#include "kernel/Peer/IVmPeer.h"
#include "kernel/Peer/peer_stat_info.h"
#include "kernel/Peer/CVmPeerChunkMap.h"
#include "kernel/Peer/task_slide_info.h"
#include "kernel/Protocol/CVmNode.h"
#include "kernel/Protocol/VP_PEER_LINK_NODE.h"
#include "kernel/Protocol/vmp_instant_info.h"
#include "kernel/common/VmPeer.h"
#include "foundation/VmTimer.h"
#include "kernel/fcb/CVpBitField.h"
#include "kernel/netasio/CVmPerHandlePkt.h"

class IVmPeerTask;

class CVmPeer : public CVmPerHandlePkt, public IVmPeer {
public:
  // Connection states (download_state).
  enum State : int32_t { kConnected = 1, kHandshakeSent = 2, kHandshaked = 3, kUnchoked = 4, kClosed = 5 };
  // Bits of the flags word.
  enum Flag : uint32_t {
    kWeInterested = 1u << 0,
    kWeNotInterested = 1u << 1,
    kRemoteUnchokedUs = 1u << 2,
    kRemoteChokedUs = 1u << 3,
    kBitfieldArrived = 1u << 4,
    kHandshakeArrived = 1u << 5,
    kUnchokeWaited = 1u << 6,
    kRemoteInterested = 1u << 8,
    kRemoteNotInterested = 1u << 9,
    kWeUnchoked = 1u << 10,
    kWeChoked = 1u << 11,
    kServingWaits = 1u << 12,
    kHandshakeSentFlag = 1u << 14,
  };
  static constexpr uint64_t kUploadBucketRate = 10240000;
  static constexpr uint32_t kInitialUploadRateValue = 104857600;
  static constexpr uint32_t kMediaServerBucketFloor = 307200;
  static constexpr int32_t kInitialPeerType = 9;
  static constexpr uint32_t kNoIntervalBucket = 1000;

  CVmPeer();
  ~CVmPeer() override;
  CVmPeer(const CVmPeer&) = delete;
  CVmPeer& operator=(const CVmPeer&) = delete;

  // --- CVmPerHandlePkt: answers of a peer (the connection layer forwards the
  // data-moving operations to the transport) ---
  int32_t build_active_session(std::unique_ptr<CVpPerIOPkt> unit) override;
  int32_t query_rcv_quantity(int32_t index, int32_t offset) override;
  uint16_t get_task_id() override { return 0; }
  int32_t transmit_type() override { return 0; }

  // --- IVmPeer operations that need no protocol ---
  void set_per_handle_pkt(std::shared_ptr<CVmPerHandlePkt> handler) override;
  // Binds to `task`'s peer-side face (IVmPeerTask); null, or an object that
  // does not offer that face, detaches.
  void attach_task(CVmPeerTaskInterface* task) override;
  void cancel_request(int32_t type, uint32_t index, uint32_t offset, uint32_t length, int32_t event) override;
  int32_t send_node(CVmNode&& node) override;
  int32_t drop_queued(int32_t type, int32_t reason) override;
  int32_t drop_remote_requests(int32_t reason) override;
  void set_upload_rate(uint32_t rate) override;
  uint32_t get_upload_rate() override { return m_upload_rate_value; }
  void update_upload_rate(uint32_t rate) override;
  bool if_has_piece(uint32_t piece) override { return m_bitfield.test(piece); }
  int32_t set_slide_win_time_out(uint32_t window, uint32_t timeout_ms) override;
  int32_t set_time_interval(uint32_t interval) override;
  CVpBitField* get_bitfield() override { return &m_bitfield; }
  std::wstring to_string() override;
  std::string to_text() override;
  std::string to_short_text() override;
  int32_t last_error() override { return m_last_error; }
  void last_error(int32_t reason) override { m_last_error = reason; }
  const uint8_t* get_peer_id() const override { return m_address.peer.id.data(); }
  uint32_t download_rate() override;
  uint32_t max_download_rate() override;
  uint32_t upload_rate() override;
  uint64_t get_marks_value() const override { return m_marks_value; }
  int32_t get_peer_mode() const override { return m_peer_mode; }
  void check_prefile(const VP_PEER_LINK_NODE& node) override;
  int32_t link_type() override;
  int32_t peer_category() override;
  int32_t get_vmp_peer_type() override { return m_vmp_peer_type; }
  bool is_live() const override { return m_live; }
  CVpBitField* chunk_bitfield(uint32_t chunk) override;
  bool has_chunk(uint32_t chunk) override;
  bool has_chunk_piece(uint32_t chunk, uint32_t piece) override;
  bool is_super_node() const override { return m_address.peer.peer_is_super_node(); }
  bool is_hm_peer() const override { return m_req.hm_flag(); }
  bool is_downloading() override { return m_download_state == kHandshaked || m_download_state == kUnchoked; }
  int32_t get_upload_level() override { return m_upload_level; }
  void set_time_out(uint64_t timeout_ms) override { m_req.set_time_out(static_cast<int64_t>(timeout_ms)); }
  bool is_fast_peer() override { return m_req.is_fast_peer(); }
  bool is_tokened() override { return m_req.is_tokened(); }
  void set_fast_peer(bool on) override { m_req.set_fast_peer(on); }
  uint64_t requests_sent() override { return m_req.sent_count(); }
  void reset_link_node() override;
  VP_PEER_LINK_NODE* get_address() override { return &m_address; }
  int32_t link_category() override { return is_super_node() || is_hm_peer() ? 3 : 2; }
  bool prefile_flag(int32_t which) override { return m_prefile.prefile_flag(which); }
  void clear_prefile_flag(int32_t which) override { m_prefile.clear_prefile_flag(which); }
  bool version_above_9() override { return m_version_above_9; }
  bool has_mp4_heads() override { return m_mp4_heads; }
  uint32_t get_location() const override { return m_address.peer.location; }

  // --- class-only operations ---
  // Binds to a task directly (null detaches); attach_task ends here.
  void attach(IVmPeerTask* task);
  IVmPeerTask* task() const { return m_task; }
  int32_t get_download_state() const { return m_download_state; }
  bool remote_unchoked_us() const { return has_flag(kRemoteUnchokedUs); }
  uint32_t flags() const { return m_flags; }
  bool has_flag(uint32_t bits) const { return (m_flags & bits) != 0; }
  // Requests queued and in flight.
  int32_t get_req() const { return m_req.queued_count(); }
  int32_t get_slide_window_size() const { return m_req.window(); }
  int32_t get_downloading_piece_idx() const { return m_downloading_piece; }
  int64_t get_recv_choke_unchoke_time() const { return m_recv_choke_time; }
  int64_t get_handshake_recv_time() const { return m_handshake_recv_time; }
  int64_t sending_choke_unchoke_time() const { return m_send_choke_time; }
  int64_t get_last_sub_piece_time() const { return m_req.receive_interval(); }
  void set_tokened(bool on) { m_req.set_tokened(on); }
  // The remote's completion per mille (0 for an empty bitfield).
  uint32_t remote_completion() const;
  uint64_t downloaded_bytes() const { return m_download_meter.total_bytes(); }
  uint64_t uploaded_bytes() const { return m_upload_meter.total_bytes(); }
  // "%1%,%2%,%3%,%4%": seeding tasks, upload peers, top and current upload
  // rate / 4096 of the remote's last instant information.
  std::string instant_info_text() const;
  // A type-6 node in the send queue (or, for the upload side, the response
  // queue) whose piece the task calls a key piece.
  bool has_key_request(bool upload_side) const;
  // Counts of request nodes in the send queue (flag bits 16-23) and of the
  // remote's requests waiting (bits 24-31).
  uint32_t req_counter() const { return (m_flags >> 16) & 0xFF; }
  uint32_t resp_counter() const { return m_flags >> 24; }
  uint64_t serial() const { return m_serial; }
  const CVmPeerReqMgmt& req_mgmt() const { return m_req; }
  CVmPeerReqMgmt& req_mgmt() { return m_req; }
  const std::list<CVmNode>& send_queue() const { return m_send_queue; }
  const std::list<CVmNode>& response_queue() const { return m_resp_queue; }
  const peer_stat_info& stat_record() const { return m_stat; }
  const CVmPeerPrefileMgmt& prefile() const { return m_prefile; }
  CVmPeerPrefileMgmt& prefile() { return m_prefile; }
  const CVPTokenBucket& upload_bucket() const { return m_upload_bucket; }
  const CVPTokenBucket& download_bucket() const { return m_download_bucket; }
  int64_t interval() const { return m_interval; }
  int64_t last_interest_time() const { return m_last_interest_time; }
  const VM::peer& info_hash() const { return m_info_hash; }
  std::shared_ptr<CVmPerHandlePkt> transport() const { return m_transport; }
  // The factory stores the mode the peer was made with.
  void set_peer_mode(int32_t mode) { m_peer_mode = mode; }

protected:
  void set_flag(uint32_t bits, bool on) { m_flags = on ? (m_flags | bits) : (m_flags & ~bits); }
  void add_req_counter(int32_t delta);
  void add_resp_counter(int32_t delta);
  void set_req_counter(uint32_t v) { m_flags = (m_flags & 0xFF00FFFFu) | ((v & 0xFF) << 16); }
  void set_resp_counter(uint32_t v) { m_flags = (m_flags & 0x00FFFFFFu) | ((v & 0xFF) << 24); }
  // Appends a non-request message node to the send queue.
  void queue_message(CVmNode&& node) { m_send_queue.push_back(std::move(node)); }
  // Dump category 2 line when that category is on.
  static bool peer_dump_on();
  static void peer_dump(const std::string& text);

  int32_t add_req(CVmNode&& node);
  int32_t add_req_mp4(CVmNode&& node);
  int32_t add_chunk_req(CVmNode&& node);
  int32_t add_req_meta(CVmNode&& node);

  // --- members, in the order the layers rely on ---
  std::shared_ptr<CVmPerHandlePkt> m_transport;
  CVmRateMeter m_download_meter;
  CVmRateMeter m_upload_meter;
  uint64_t m_marks_value = 0;
  uint64_t m_saved_marks_value = 0;
  VM::timer m_life; // construction stopwatch: handshake and connection life
  uint64_t m_serial;
  int32_t m_downloading_piece = -1;
  uint32_t m_flags = 0;
  std::list<CVmNode> m_send_queue;
  std::list<CVmNode> m_resp_queue;
  std::list<CVmNode> m_chunk_queue;
  CVpBitField m_bitfield;
  CVPTokenBucket m_upload_bucket;
  CVPTokenBucket m_download_bucket;
  int32_t m_peer_mode = 0;
  int32_t m_download_state = kConnected;
  IVmPeerTask* m_task = nullptr;
  VM::peer m_info_hash;
  CVmPeerReqMgmt m_req;
  int64_t m_interval_start;
  int64_t m_interval = 0;
  CVmPeerPrefileMgmt m_prefile;
  vmp_instant_info m_remote_instant;
  VP_PEER_LINK_NODE m_address;
  peer_stat_info m_stat;
  int32_t m_upload_level = 5;
  int64_t m_level_time = -1;
  bool m_paid_this_pass = false;
  bool m_version_above_7 = false;
  bool m_mp4_heads = false;
  bool m_heads_requested = false;
  bool m_version_above_9 = false;
  int32_t m_vmp_peer_type = kInitialPeerType;
  uint32_t m_minipiece_interval = 1;
  uint64_t m_rate_cache[5] = {};
  uint32_t m_upload_rate_value = kInitialUploadRateValue;
  bool m_sleeping = false;
  int32_t m_meta_request_time = 0;
  bool m_live = false;
  task_slide_info m_remote_window;
  CVmPeerChunkMap m_chunk_map; // which live chunks the remote holds
  uint32_t m_interval_bucket = kNoIntervalBucket;
  int64_t m_last_interest_time;
  int64_t m_recv_choke_time = 0;
  int64_t m_handshake_recv_time;
  int64_t m_handshake_send_time = -1;
  int64_t m_send_choke_time;
  int32_t m_last_error = 0;
  bool m_handshake_received = false;
};
