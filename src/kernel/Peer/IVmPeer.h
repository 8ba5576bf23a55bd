#pragma once
// IVmPeer: the one interface through which a task's net grid, its peers pool
// and its strategies drive every source of data: client peers reached over
// TCP or reliable UDP, the live and small-video media-server peers and the
// metadata (HTTP) peer. Scheduling code never asks which kind it holds; each
// implementation expresses its kind only through its answers.
//
// The virtual operations are declared in a fixed order that every
// implementation follows. Two vocabularies name them: the scheduling side's
// and the peer side's. The virtual (overridable) name is the peer side's;
// the scheduling side's names are kept as plain inline forwarders below the
// virtual ones, so callers of either side compile against one table.
//
// Ownership and threads: a peer is owned by the pool that admitted it
// (std::shared_ptr, since the transport side may also hold the peer as its
// packet handler). `on_closed` is the final release hook: the pool calls it
// exactly once after taking the peer off its list; afterwards the pool drops
// its reference and never calls the peer again. Every operation runs on the
// kernel thread-pool thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/LocalIO/VmTaskRecords.h"
#include "kernel/Protocol/IVmRequestPeer.h"
#include "kernel/Protocol/VP_PEER_LINK_NODE.h"
#include "kernel/fcb/VmStorageRecords.h"
#include "kernel/netasio/CVmPerHandlePkt.h"

class CVmPeerTaskInterface;
class CVpBitField;

// The peer status record that `IVmPeer::get_status` fills; all zero after
// construction. The flags mirror bits of a client peer's state word.
struct peer_kernel_info {
  uint32_t request_count = 0;    // requests outstanding at the peer
  uint32_t window = 0;           // request (slide) window size
  bool flag_a = false;           // this side has unchoked the peer
  bool flag_b = false;           // the peer's handshake was processed
  int32_t connection_state = 0;  // the peer chain's connection state
  int64_t downloading_piece = 0; // index of the piece being downloaded
  int64_t choke_time = 0;        // when the last choke or unchoke was received
  uint64_t downloaded_bytes = 0; // all bytes received from the peer
  uint64_t counter_a = 0;        // announced download figure x 8192
  uint64_t counter_b = 0;        // announced upload figure x 8192
  uint64_t uploaded_bytes = 0;   // all bytes sent to the peer
  uint64_t remote_completion = 0; // per mille of the task's pieces the peer has
  // In order: bitfield received, the peer is interested, this side sent
  // interested, this side sent not-interested, the peer answered "unchoke
  // waited", the peer has unchoked this side, live handshake.
  bool bitfield_received = false;
  bool peer_interested = false;
  bool sent_interested = false;
  bool sent_not_interested = false;
  bool unchoke_waited = false;
  bool peer_unchoked_us = false;
  bool live_handshake = false;
  int64_t handshake_time = 0;      // when the handshake was received
  int64_t choke_sending_time = 0;  // when the last choke or unchoke was sent
  int64_t further_value = 0;       // kernel time of the last (not-)interested sent
  int64_t last_subpiece_time = 0;  // when the last sub-piece arrived
};

// The piece-request operations (send_node, cancel_request, is_super_node,
// is_hm_peer, is_live) come from IVmRequestPeer; the comments below mark the
// place each takes in the peer-side order.
class IVmPeer : public IVmRequestPeer {
public:
  // Peer modes the factory and the pool use.
  static constexpr int32_t kModeActive = 1;     // this side opened the connection
  static constexpr int32_t kModePassive = 2;    // incoming connection
  static constexpr int32_t kModeLiveServer = 3; // live media server
  static constexpr int32_t kModeSmallVideoServer = 8;
  // Candidate sources the factory distinguishes.
  static constexpr int32_t kSourceJsonHttp = 5;
  static constexpr int32_t kSourceMetafileHttp = 6;
  // Transport kinds of `link_type`.
  static constexpr int32_t kLinkTcp = 1;
  static constexpr int32_t kLinkReliableUdp = 3;

  virtual ~IVmPeer() = default;

  // One work step; `counters` has at least 32 entries the peer adds into.
  // A negative result means the peer is finished and must be removed.
  virtual int32_t do_run(int32_t* counters, int32_t count) = 0;
  // Marks the end of the peer for a reason; removal follows the next do_run.
  virtual int32_t close_peer(int32_t reason) = 0;
  // The transport that carries this peer's bytes.
  virtual void set_per_handle_pkt(std::shared_ptr<CVmPerHandlePkt> handler) = 0;
  // With keep: returns the last computed ranking value and keeps it as the
  // snapshot; otherwise recomputes it (lower is better).
  virtual uint32_t calc_marks_value(bool keep) = 0;
  // Binds the peer to its task's grid; null detaches.
  virtual void attach_task(CVmPeerTaskInterface* task) = 0;
  // Announces finished pieces: count 0 a single piece, else a run of `count`
  // pieces from `first`, with the task's per-mille progress.
  virtual void announce_have(uint32_t first, uint32_t count, uint32_t piece, uint32_t progress) = 0;
  // (cancel_request, then send_node: IVmRequestPeer; send_node takes the
  // node's payload over.)
  // Removes queued nodes of a type; -1 removes all but the choke, interest
  // and availability messages that carry this side's own state and the
  // answers (sub-pieces, chunk information, sub-file sizes, heads) that
  // serve the remote's requests.
  virtual int32_t drop_queued(int32_t type, int32_t reason) = 0;
  // Empties the queue of what the remote asked of this side.
  virtual int32_t drop_remote_requests(int32_t reason) = 0;
  virtual void set_upload_rate(uint32_t rate) = 0;
  virtual uint32_t get_upload_rate() = 0;
  // The rate at which this side uploads to the peer.
  virtual void update_upload_rate(uint32_t rate) = 0;
  virtual bool if_has_piece(uint32_t piece) = 0;
  virtual int32_t set_slide_win_time_out(uint32_t window, uint32_t timeout_ms) = 0;
  virtual int32_t set_time_interval(uint32_t interval) = 0;
  // The remote's piece bitfield; owned by the peer.
  virtual CVpBitField* get_bitfield() = 0;
  virtual std::wstring to_string() = 0;
  // The narrow description used as peer=%1% in log lines.
  virtual std::string to_text() = 0;
  virtual std::string to_short_text() = 0;
  virtual int32_t free_request_slots() = 0;
  virtual int32_t last_error() = 0;
  virtual void last_error(int32_t reason) = 0;
  // The remote's 20-byte peer id (the start of its address record).
  virtual const uint8_t* get_peer_id() const = 0;
  virtual uint32_t download_rate() = 0;
  virtual uint32_t max_download_rate() = 0;
  virtual uint32_t upload_rate() = 0;
  virtual uint64_t get_marks_value() const = 0;
  virtual int32_t get_peer_mode() const = 0;
  // Stores the candidate record of the connection (address, URL).
  virtual void check_prefile(const VP_PEER_LINK_NODE& node) = 0;
  // 1 TCP, 3 reliable UDP, -1 without transport.
  virtual int32_t link_type() = 0;
  // 1 media server, 2 hm peer, 3 other (HTTP sources may answer -1).
  virtual int32_t peer_category() = 0;
  virtual int32_t get_vmp_peer_type() = 0;
  virtual int32_t send_mp4_heads(const std::vector<MP4HeadInfo>& heads) = 0;
  // (is_live: IVmRequestPeer.)
  // The remote's bitfield of a live chunk it is still filling, or null.
  virtual CVpBitField* chunk_bitfield(uint32_t chunk) = 0;
  virtual bool has_chunk(uint32_t chunk) = 0;
  virtual void send_live_have(uint32_t chunk, uint32_t piece, uint32_t count) = 0;
  virtual void send_live_donothave(uint32_t chunk) = 0;
  virtual bool has_chunk_piece(uint32_t chunk, uint32_t piece) = 0;
  virtual void send_window_update(uint32_t start, uint32_t abi, uint32_t b, uint32_t c) = 0;
  // (is_super_node, is_hm_peer: IVmRequestPeer.)
  // Final release after removal (see the header comment); shares its body
  // with the packet handler's closing operation.
  virtual void on_closed() = 0;
  virtual bool is_downloading() = 0;
  virtual int32_t get_upload_level() = 0;
  virtual void set_time_out(uint64_t timeout_ms) = 0;
  virtual bool is_fast_peer() = 0;
  virtual bool is_tokened() = 0;
  virtual void set_fast_peer(bool on) = 0;
  virtual int32_t on_unchoke() = 0;
  virtual uint64_t requests_sent() = 0;
  // Hands the candidate back to the pool for an early retry.
  virtual void reset_link_node() = 0;
  // The candidate record of the connection; owned by the peer. The peer
  // rankings write the link type into its `peer_info`.
  virtual VP_PEER_LINK_NODE* get_address() = 0;
  // 1 choke, 2 unchoke, 3 cancel our download (value = reason), 4 interested.
  virtual int32_t do_command(int32_t kind, int32_t value) = 0;
  virtual int32_t get_status(peer_kernel_info& record) = 0;
  // Fills the peer's row of the peer-information answer.
  virtual int32_t get_detail(CVpPeerInfo& row) = 0;
  // 1 HTTP source, 2 ordinary peer, 3 media server or hm peer.
  virtual int32_t link_category() = 0;
  virtual bool prefile_flag(int32_t which) = 0;
  virtual void clear_prefile_flag(int32_t which) = 0;
  virtual bool version_above_9() = 0;
  virtual bool has_mp4_heads() = 0;
  virtual uint32_t get_location() const = 0;

  // --- the scheduling side's names for the same operations ---
  void send_instant_info(uint32_t first, uint32_t count, uint32_t piece, uint32_t progress) {
    announce_have(first, count, piece, progress);
  }
  int32_t reset_pending() { return drop_remote_requests(0); }
  std::string to_log_string() { return to_text(); }
  std::string to_short_string() { return to_short_text(); }
  uint32_t get_download_rate() { return download_rate(); }
  uint32_t get_max_download_rate() { return max_download_rate(); }
  uint32_t get_upload_speed() { return upload_rate(); }
  void set_link_node(const VP_PEER_LINK_NODE& node) { check_prefile(node); }
  int32_t peer_class() { return peer_category(); }
  bool is_connected() { return is_downloading(); }
  uint64_t get_request_total() { return requests_sent(); }
  void sync_link_node() { reset_link_node(); }
  int32_t handle_event(int32_t kind, int32_t value) { return do_command(kind, value); }
  int32_t fill_peer_info(CVpPeerInfo& row) { return get_detail(row); }
  int32_t source_kind() { return link_category(); }
  bool can_download_prefile(int32_t which) { return prefile_flag(which); }
  void clear_prefile(int32_t which) { clear_prefile_flag(which); }
  bool head_flag() { return version_above_9(); }
  bool handshake_flag() { return has_mp4_heads(); }
  void send_win_update(uint32_t start, uint32_t abi, uint32_t b) { send_window_update(start, abi, b, 0); }
};

// --- the peer factory ---
// Concrete peer classes live in other modules and register a maker per
// family at start; the factory picks the family by the candidate's source
// and the peer mode:
//   source 6 -> HTTP peer of kind 5, source 5 -> HTTP peer of kind 6;
//   sources 0..4 -> by mode: 3 live media server, 8 small-video media
//   server, any other mode a client peer made with that mode;
//   any other source -> none.
enum class PeerFamily { kHttp, kLiveServer, kSmallVideoServer, kClient };
// (family argument: the HTTP kind for kHttp, the mode otherwise) -> new peer.
using peer_maker = std::function<std::shared_ptr<IVmPeer>(int32_t argument)>;
// Installs (or with an empty function removes) the maker of a family.
void set_peer_maker(PeerFamily family, peer_maker maker);
// A new peer, or null when the source is out of range or no maker is
// installed for the family.
std::shared_ptr<IVmPeer> create_peer(int32_t mode, int32_t source);
