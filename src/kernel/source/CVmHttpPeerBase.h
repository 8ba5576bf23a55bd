#pragma once
// CVmHttpPeerBase: the answers every HTTP peer shares (the metadata peer and
// the two media-server peers). An HTTP peer is an IVmPeer whose bytes travel
// through a separate connection handler (set_per_handle_pkt); its own
// packet-handler operations are inert. This base gives the inert and fixed
// answers once; the peers override what differs.
//
// Ownership: held by the peers pool (shared_ptr) until on_closed. The
// handler and the grid are not owned by the peer's logic (the handler is
// shared with the transport). Threads: kernel thread-pool thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/Peer/IVmPeer.h"
#include "kernel/fcb/CVpBitField.h"

class IVmHttpPeerTask;
class IVmPeerTask;

class CVmHttpPeerBase : public IVmPeer, public CVmPerHandlePkt {
public:
  CVmHttpPeerBase() = default;
  ~CVmHttpPeerBase() override = default;
  CVmHttpPeerBase(const CVmHttpPeerBase&) = delete;
  CVmHttpPeerBase& operator=(const CVmHttpPeerBase&) = delete;

  // --- IVmPeer answers shared by the HTTP peers ---
  void set_per_handle_pkt(std::shared_ptr<CVmPerHandlePkt> handler) override { m_handler = std::move(handler); }
  uint32_t calc_marks_value(bool) override { return 0; }
  void attach_task(CVmPeerTaskInterface* task) override;
  void announce_have(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void cancel_request(int32_t, uint32_t, uint32_t, uint32_t, int32_t) override {}
  int32_t send_node(CVmNode&&) override { return 1; }
  int32_t drop_queued(int32_t, int32_t) override { return 0; }
  int32_t drop_remote_requests(int32_t) override { return 0; }
  void set_upload_rate(uint32_t) override {}
  uint32_t get_upload_rate() override { return 0; }
  void update_upload_rate(uint32_t) override {}
  bool if_has_piece(uint32_t) override { return false; }
  int32_t set_slide_win_time_out(uint32_t, uint32_t) override { return 0; }
  int32_t set_time_interval(uint32_t) override { return 0; }
  CVpBitField* get_bitfield() override { return &m_bitfield; }
  // "ip:%1%,tcp port:%2%,udp port:65535" of the link node.
  std::wstring to_string() override;
  std::string to_text() override;
  std::string to_short_text() override;
  int32_t free_request_slots() override { return 0; }
  int32_t last_error() override { return m_last_error; }
  void last_error(int32_t reason) override { m_last_error = reason; }
  const uint8_t* get_peer_id() const override { return m_link_node.peer.id.data(); }
  uint32_t download_rate() override { return 0; }
  uint32_t max_download_rate() override { return 0; }
  uint32_t upload_rate() override { return 0; }
  uint64_t get_marks_value() const override { return 0; }
  void check_prefile(const VP_PEER_LINK_NODE& node) override { m_link_node = node; }
  // The handler's transport; -1 without one.
  int32_t link_type() override { return m_handler ? m_handler->link_type() : -1; }
  int32_t peer_category() override { return -1; }
  int32_t get_vmp_peer_type() override { return 9; }
  int32_t send_mp4_heads(const std::vector<MP4HeadInfo>&) override { return -1; }
  bool is_live() const override { return false; }
  CVpBitField* chunk_bitfield(uint32_t) override { return nullptr; }
  bool has_chunk(uint32_t) override { return false; }
  void send_live_have(uint32_t, uint32_t, uint32_t) override {}
  void send_live_donothave(uint32_t) override {}
  bool has_chunk_piece(uint32_t, uint32_t) override { return false; }
  void send_window_update(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  bool is_super_node() const override { return false; }
  bool is_hm_peer() const override { return false; }
  bool is_downloading() override { return true; }
  int32_t get_upload_level() override { return 0; }
  void set_time_out(uint64_t) override {}
  bool is_fast_peer() override { return false; }
  bool is_tokened() override { return false; }
  void set_fast_peer(bool) override {}
  int32_t on_unchoke() override { return 0; }
  uint64_t requests_sent() override { return 0; }
  void reset_link_node() override {}
  VP_PEER_LINK_NODE* get_address() override { return &m_link_node; }
  int32_t do_command(int32_t, int32_t) override { return 0; }
  int32_t get_status(peer_kernel_info&) override { return 0; }
  int32_t get_detail(CVpPeerInfo&) override { return 0; }
  int32_t link_category() override { return 1; }
  bool prefile_flag(int32_t) override { return false; }
  void clear_prefile_flag(int32_t) override {}
  bool version_above_9() override { return false; }
  bool has_mp4_heads() override { return false; }
  uint32_t get_location() const override { return 0; }

  // --- the peer's own packet-handler face: inert ---
  int32_t execute() override { return 0; }
  int32_t status() override { return 0; }
  int32_t send_pkt(std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int32_t recv_pkt(Units&) override { return 0; }
  void close() override {}
  int32_t build_active_session(std::unique_ptr<CVpPerIOPkt>) override { return 0; }
  int32_t query_rcv_quantity(int32_t, int32_t) override { return 0; }
  uint16_t get_task_id() override { return 0; }
  int32_t transmit_type() override { return 0; }

  const std::shared_ptr<CVmPerHandlePkt>& handler() const { return m_handler; }
  CVmPeerTaskInterface* grid() const { return m_grid; }

protected:
  // Dotted IPv4 text of the link node's public address.
  std::string address_text() const;

  CVpBitField m_bitfield;
  std::shared_ptr<CVmPerHandlePkt> m_handler;
  CVmPeerTaskInterface* m_grid = nullptr;      // not owned
  IVmPeerTask* m_peer_task = nullptr;          // the same object's peer face
  IVmHttpPeerTask* m_http_task = nullptr;      // the same object's HTTP face
  VP_PEER_LINK_NODE m_link_node;
  int32_t m_last_error = 0;
};
