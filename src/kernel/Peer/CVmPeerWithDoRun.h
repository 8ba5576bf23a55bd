#pragma once
// CVmPeerWithDoRun: the fourth layer of the client-peer chain: the work step
// (do_run) that the peers pool calls once per network pass, the dispatch of
// decoded messages by connection state, the choke and interest state with
// the task's download-peer and upload-peer counts, and the closing of a
// connection that is gone.
//
// Connection states: 1 connected, 2 own handshake sent, 3 handshakes
// exchanged, 4 unchoked by the remote (holds one of the task's download-peer
// slots), 5 closed. While flag bit 10 is set the peer holds one upload-peer
// slot of the task and of the process. Every path out of these gives the
// slot back.
// Threads: the kernel thread-pool thread; nothing here blocks.

#include "kernel/Peer/CVmPeerWithQueue.h"
#include "foundation/VmTimer.h"

class CVmPeerWithDoRun : public CVmPeerWithQueue {
public:
  static constexpr int32_t kCounters = 32;
  static constexpr int32_t kErrorNet = 18;
  static constexpr int32_t kErrorStep = 28;
  static constexpr uint32_t kUnchokeUploadRate = 10000000;
  static constexpr int32_t kUnchokeLevel = 50;

  CVmPeerWithDoRun() = default;

  // One work step. Returns 0, -1 when the peer is closed or a step failed,
  // -2 when the transport failed; a failed step closes the peer. `counters`
  // (null, or at least 32 entries) receives the flag bits and urgency.
  int32_t do_run(int32_t* counters, int32_t count) override;
  // Run-layer closing: the media-server figures, the task's slots back, the
  // task detached, then the transport closed.
  void on_closed() override;
  // Hands every request still unanswered back to the task, so that another
  // source is asked for it.
  void return_unanswered_requests();
  // The remote unchoked us and we take it as a download peer.
  int32_t on_unchoke() override;

  // Dispatches one decoded message node by connection state. Returns the
  // handler's result, 0 when none ran, -1 when the peer is closed.
  int32_t on_message(CVmNode& node) override;
  // Sets download_state and keeps the task's download-peer count right.
  void transfer_download_state(int32_t new_state);
  // Sends choke or unchoke to the remote, keeping the upload-peer counts.
  void set_upload_unchoke(bool unchoke);
  int32_t choke_remote();
  // REQUIRES: the remote is not unchoked already (flag bit 10 clear).
  int32_t unchoke_remote();
  // The peer stops being a download peer and tells the remote.
  void cancel_download(int32_t reason);
  int32_t rcv_choke();
  int32_t rcv_unchoke();
  int32_t rcv_interest();
  int32_t rcv_uninterest();
  // Asks the task which seed sub-files to fetch once the remote's sizes came.
  void request_prefile();

  bool has_run() const { return m_has_run; }
  bool urgent_download() const { return m_urgent_download; }
  bool urgent_upload() const { return m_urgent_upload; }

protected:
  // --- senders and handlers of the most derived layer ---
  virtual void send_handshake() = 0;
  virtual int32_t on_handshake_received(const uint8_t* bytes, int32_t length) = 0;
  // Queues choke (false) or unchoke (true) and sets bits 10 and 11.
  virtual void send_choke_state(bool unchoke) = 0;
  virtual void send_not_interested() = 0;
  virtual int32_t on_bitfield(const uint8_t* bytes, int32_t length) = 0;
  virtual int32_t on_live_bitfield(CVmNode& node) = 0;
  virtual int32_t on_window_update(CVmNode& node) = 0;
  virtual int32_t on_instant_info(CVmNode& node) = 0;
  virtual int32_t on_have(CVmNode& node) = 0;
  virtual int32_t on_have_range(CVmNode& node) = 0;
  virtual int32_t on_peer_exchange(const uint8_t* bytes, int32_t length) = 0;
  virtual int32_t on_live_have(CVmNode& node) = 0;
  // A seed-file message (sub-file sizes, heads, a pushed metafile or
  // sub-file); 0 when nothing handles it.
  virtual int32_t on_seed_message(CVmNode& node) {
    (void)node;
    return 0;
  }

  // --- steps of the work step ---
  void send_handshake_if_due();
  void check_keep_alive();
  int32_t check_handshake_timeout();
  void receive_messages();
  int32_t process_queues();

  bool m_has_run = false;
  VM::timer m_keep_alive;
  VM::timer m_aux_timer_a;
  VM::timer m_aux_timer_b;
  uint64_t m_aux_word = 0;
  bool m_urgent_download = false;
  bool m_urgent_upload = false;

private:
  void release_task_slots();
  // Log record 10 and the process's seed statistics around an upload-peer
  // count change of `change`.
  void change_upload_peers(int32_t change);
};
