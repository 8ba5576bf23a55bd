#pragma once
// CVmPeerImp: the most derived class of the client-peer chain, the only one
// ever made (register_client_peer_maker installs it in the peer factory).
// It holds the message-level behaviour of a connection: our handshake and
// the judging of the remote's, the follow-up requests and the instant
// information; bitfields, haves, interest and choke senders; the interest
// decision after a bitfield; closing and the status record.
//
// Ownership: made by the peer factory as std::shared_ptr, owned by the pool.
// Threads: the kernel thread-pool thread.

#include <functional>
#include <memory>
#include <vector>

#include "kernel/Peer/CVmPeerWithStat.h"

class CVmPeerSeedExchange;
class vmp_handshake;

class CVmPeerImp : public CVmPeerWithStat {
public:
  static constexpr int32_t kErrorRefusedHandshake = 2311;
  static constexpr int32_t kErrorBitfieldLength = 1287;
  static constexpr int32_t kErrorNothingToGet = 10;
  static constexpr int32_t kReasonUselessServer = 21;
  static constexpr int32_t kReasonBothComplete = 22;
  static constexpr uint8_t kHandshakeVersion = 10;

  explicit CVmPeerImp(int32_t mode);
  ~CVmPeerImp() override;

  // --- IVmPeer operations of this layer ---
  int32_t close_peer(int32_t reason) override;
  void announce_have(uint32_t first, uint32_t count, uint32_t ignored, uint32_t byte_value) override;
  void send_live_have(uint32_t chunk, uint32_t piece, uint32_t count) override;
  void send_live_donothave(uint32_t chunk) override;
  void send_window_update(uint32_t start, uint32_t abi, uint32_t length, uint32_t need_bitfield) override;
  // 1 choke the remote, 2 unchoke it, 3 cancel our download (value = the
  // reason), 4 send interest; other kinds do nothing.
  int32_t do_command(int32_t kind, int32_t value) override;
  int32_t get_status(peer_kernel_info& record) override;
  int32_t get_detail(CVpPeerInfo& row) override;

  // --- senders ---
  void send_handshake() override;
  void send_choke_state(bool unchoke) override;
  void send_not_interested() override;
  // Sends interested unless we are and did so less than item 107 (30 s) ago.
  void send_interest();
  // The on-demand bitfield, or for a live task the live bitfield.
  void send_bitfield();
  // The first (piece count + 7) / 8 bytes of the task's bitfield.
  void send_vod_bitfield();
  void send_live_bitfield();
  void send_instant_info();
  // The instant-info record's figures, in the record's order.
  void fill_instant_info(vmp_instant_info& record);
  void send_subfile_size_request();
  void send_heads_info_request();
  // The deferred answer to the remote's heads request.
  int32_t send_mp4_heads(const std::vector<MP4HeadInfo>& heads) override;

  // --- handlers ---
  // 0, or -1 with last error 2311 when the handshake is refused.
  int32_t on_handshake_received(const uint8_t* bytes, int32_t length) override;
  // -1 with last error 1287 for a bitfield of the wrong length.
  int32_t on_bitfield(const uint8_t* bytes, int32_t length) override;
  int32_t on_instant_info(CVmNode& node) override;

  // Where a remote's view of our address goes (network byte order): the NAT
  // detector thread, which compares the views of two peers when its servers
  // could not decide the NAT type. Tests replace it; null restores it.
  using ObservedAddressSink = std::function<void(uint32_t address, uint16_t port)>;
  static void set_observed_address_sink(ObservedAddressSink sink);

  bool instant_info_mark() const { return m_version_above_7; }
  const vmp_instant_info& remote_instant_info() const { return m_remote_instant; }

protected:
  int32_t on_live_bitfield(CVmNode& node) override;
  int32_t on_window_update(CVmNode& node) override;
  int32_t on_live_have(CVmNode& node) override;
  // A pushed metafile goes to the seed exchange, which hands it to the task.
  int32_t on_seed_message(CVmNode& node) override;

private:
  class SeedHost;
  // After a bitfield: ask the task whether to download from this remote.
  int32_t interest_decision();
  // Type 238 to a media server: the text of the clip a bare-hash task wants.
  void send_media_request_text();
  // Type 183 to every k-th peer (k = suppliers_top_n / enable_peer_track,
  // at least 1) whose id carries valid traits, when the task has a list.
  void offer_peer_exchange();
  // Hands the address the remote saw us under to the NAT detector, when
  // item 76 allows and the record is one that can carry it.
  void report_observed_address(const vmp_handshake& record, uint32_t version);

  std::unique_ptr<SeedHost> m_seed_host;
  std::unique_ptr<CVmPeerSeedExchange> m_seed_exchange;
};

// Installs CVmPeerImp as the maker of client peers in the peer factory.
void register_client_peer_maker();
