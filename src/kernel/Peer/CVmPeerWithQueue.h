#pragma once
// CVmPeerWithQueue: the third layer of the client-peer chain: the download
// half (asking the task for requests under the download tokens, sending them
// within the request window, matching arriving sub-pieces, giving back
// requests that timed out or were overtaken) and the upload half (taking the
// remote's requests, serving one sub-piece per work step under the upload
// tokens) of a peer.
//
// Tokens: every request of type 6 and every served sub-piece is charged to
// the peer's own bucket, the task's bucket and the process-wide one at once,
// all or nothing, through the registered CVmGlobalRateLimit. Without a
// registered arbiter or a task bucket only the buckets at hand are charged.
// Threads: the kernel thread-pool thread.

#include <list>
#include <vector>

#include "kernel/Peer/CVmPeerWithConnect.h"
#include "kernel/common/VmNet.h"
#include "kernel/fcb/VmStorageRecords.h"

struct MP4HeadInfo;

class CVmPeerWithQueue : public CVmPeerWithConnect {
public:
  // One served sub-piece and its message header.
  static constexpr uint64_t kUploadTokens = kSubPieceSize + 15;
  // Sub-piece requests a peer may be given per work step: the default of the
  // setting "peer_requests_per_step" (read once per process).
  static constexpr int32_t kRequestsPerPass = 4;
  // A paced media server's (or hm peer's) batch: the default of the setting
  // "media_server_batch".
  static constexpr int32_t kWideRequestsPerPass = 16;
  static constexpr int32_t kFastPeerRequests = 3;
  // Speed levels (upload_level).
  static constexpr int32_t kLevelFast = 80;
  static constexpr int32_t kLevelNormal = 60;
  static constexpr int32_t kLevelMiddle = 50;
  static constexpr int32_t kLevelOvertaken = 45;
  static constexpr int32_t kLevelSlow = 40;
  static constexpr int64_t kSlowLevelHoldMs = 5000;
  // A paced media server's one pause: the default of the setting
  // "media_server_pause_ms".
  static constexpr uint32_t kMediaServerSleepMs = 8000;
  // Request kinds the task gives a remote's request.
  static constexpr int32_t kKindTorrent = 1;
  static constexpr int32_t kKindJson = 2;
  static constexpr int32_t kKindHead = 3;
  static constexpr int32_t kKindMedia = 4;

  // A run of requests for adjacent ranges of one piece, merged into one
  // request message for a media server or hm peer. Empty: start = index = -1.
  struct MergeRun {
    int32_t type = 0;
    int32_t index = -1;
    int32_t start = -1;
    int32_t end = -1;
    bool empty() const { return start == -1 && index == -1; }
  };

  CVmPeerWithQueue() = default;

  // 0 while the request pause runs, else the window's free slots.
  int32_t free_request_slots() override;
  int32_t send_mp4_heads(const std::vector<MP4HeadInfo>& heads) override;

  // --- download half ---
  // The time-out check, then allocation by the task, then one walk of the
  // send queue. Returns 0, or the result of the time-out handling when that
  // ran instead.
  int32_t process_req_queue();
  // Asks the task for requests for an on-demand peer; 0.
  int32_t allocate_vod_requests();
  // The same for a live peer once its bitfield arrived; 0.
  int32_t allocate_live_requests();
  // Takes the tokens for up to "peer_requests_per_step" sub-pieces (4; 16
  // for a paced media server or hm peer, all or nothing) and answers how
  // many were taken, or -1 when the peer must get no requests now. Callers
  // give them back with return_download_tokens.
  int32_t acquire_download_tokens();
  void return_download_tokens(uint64_t bytes);
  // Non-zero when one request of `type` may go: type 6 takes one sub-piece
  // of tokens from the three buckets; other types need none.
  int32_t acquire_request_token(int32_t type);
  // 16,399 tokens from the three upload buckets, or 0 (nothing taken).
  uint64_t acquire_upload_tokens();
  void return_upload_tokens(uint64_t bytes);
  // Media servers and hm peers pause (8 s) while the task paces at mode 2
  // and resume when it stops.
  void sleep_some_time();
  // Three requests of this pass that are sent without tokens.
  int32_t allocate_fast_peer_request();
  // Re-rates the peer from its smoothed receive interval after a sub-piece.
  void update_peer_level();
  // Marks one request sent (a token permitting) and sends or merges it:
  // 0 when it went out, -1 when no token was available.
  int32_t send_req_fast(MergeRun& run, CVmNode& node);
  void merge_req(MergeRun& run, const CVmNode& node);
  void send_merge_req(int32_t type, int32_t index, int32_t start, int32_t end);

  // --- receiving ---
  // A sub-piece of media data (message type 7): handed to the task,
  // counted, matched to our request; requests overtaken by it go back to
  // the task. Returns 0.
  int32_t rcv_subpiece(CVmNode& node);
  // A sub-piece of an MP4 head record (type 237: w0 status, w1 head index,
  // w2 packed position). Returns the task's result of storing it, or 0.
  int32_t rcv_subpiece_mp4(CVmNode& node);
  void add_rtt_sample(int64_t ms);

  // --- upload half ---
  // A request of the remote (message type 6), queued for serving while we
  // unchoke it (or the peer is live) and the queue is not over its cap.
  int32_t rcv_request(uint32_t index, uint32_t offset, uint32_t length, int32_t type);
  // Serves up to peer_serves_per_step (1 by default) queued requests of the
  // remote, each paid on its own. Returns 0.
  int32_t process_resp_queue();
  // Where a work step's serving stands between its serves: the requests
  // before `resume` were passed over by an earlier serve of the step (not a
  // request, a read that failed, or no tokens: `token_skipped`), so the next
  // serve starts there instead of at the front; a serve that has tokens
  // again after one without starts at the front, as those requests may go now.
  // Valid while only the step's serves change the queue.
  struct ServeStep {
    std::list<CVmNode>::iterator resume;
    bool token_skipped = false;
  };
  // Serves the first servable request of the response queue, paid with
  // upload tokens; false when none could be served (tokens given back).
  bool serve_one_request();
  // The same within a work step: a piece whose read failed earlier in the
  // step (the file thread has not loaded it yet) is not read again.
  bool serve_one_request(ServeStep& step);
  // --- live chunk information and do-not-have messages ---
  static constexpr int32_t kChunkInfoLifeMs = 22000;
  static constexpr size_t kChunkInfoRecordBytes = 10;
  // A remote's request for chunk information (type 199): answered now, or
  // saved to be answered by a later work step. 0.
  int32_t rcv_chunkinfo_request(const CVmNode& node);
  // 0 when an answer (type 200) was queued; -1 while the task knows nothing
  // of the range.
  int32_t send_chunk_info_resp(uint32_t start, uint32_t length);
  // Saves a request; the same start and length renews the saved one. 0.
  int32_t save_chunkinfo_request(uint32_t start, uint32_t length, int32_t type);
  // Drops expired saved requests and answers at most one. 0.
  int32_t process_chunkinfo_queue();
  // The remote's chunk information (type 200), handed to the task. 0.
  int32_t rcv_chunkinfo_resp(const CVmNode& node);
  // The remote lacks a live chunk (type 198). 0.
  int32_t rcv_donothave(const CVmNode& node);
  // The remote lacks a piece it was asked for (type 201). 0.
  int32_t rcv_donothave_piece(const CVmNode& node);
  // Answer records of chunk information, and back (whole records only).
  static std::vector<uint8_t> encode_chunk_infos(const std::list<ChunkInfo>& infos, uint32_t start,
                                                 uint32_t base_time);
  static std::list<ChunkInfo> decode_chunk_infos(const uint8_t* bytes, size_t size, uint32_t start,
                                                 uint32_t base_time);
  const std::list<CVmNode>& chunk_queue() const { return m_chunk_queue; }

  bool sleeping() const { return m_sleeping; }
  bool paid_this_pass() const { return m_paid_this_pass; }
  int64_t level_time() const { return m_level_time; }
  uint32_t interval_bucket() const { return m_interval_bucket; }

protected:
  // The message dispatch of the layers above.
  virtual int32_t on_message(CVmNode& node) = 0;
  // Hands a copy of a node to the transport.
  void send_now(const CVmNode& node);
  // Hands a node that leaves the send queue to the transport as it is: a
  // served sub-piece's bytes are not copied once more on their way out.
  void send_now(CVmNode&& node);
  void set_upload_level(int32_t level, int64_t since) {
    m_upload_level = level;
    m_level_time = since;
  }

private:
  enum class Direction { kDownload, kUpload };
  // All or nothing over the peer's, the task's and the process's bucket.
  uint64_t take_tokens(Direction direction, uint64_t bytes);
  // The download tokens of `n` sub-pieces in one take: n, or 0 (nothing
  // taken). Where every bucket holds them all, n takes of one sub-piece
  // each would all have succeeded as well; each take costs a round of locks
  // and clock readings, so a pass that needs many pays once.
  int32_t take_subpiece_run(int32_t n);
  void give_tokens(Direction direction, uint64_t bytes);
  bool wide_peer() const { return is_super_node() || is_hm_peer(); }
  // A sent type-6 request timed out long ago: back to the task.
  void release_stale_request(const CVmNode& node);
  // Gives back requests that the sub-piece sent at `send_time` overtook.
  void release_overtaken(int64_t send_time);
  void log_sent_request(const CVmNode& node);
  // The steps of a serve. Where a queued request reads: its kind, and for a
  // head piece the head file and the piece within it.
  struct RequestPlace {
    int32_t kind = 0;
    int32_t head = 0;
    uint32_t base = 0;
    uint32_t piece = 0;
  };
  // False when a head piece's head file is not known (the request is dropped).
  bool place_request(const CVmNode& request, RequestPlace& place);
  // False when the request can no longer be answered: an on-demand piece we
  // lack, past the end or expired; a live or head piece expired.
  bool request_answerable(const CVmNode& request, const RequestPlace& place, int64_t now);
  // Reads the sub-piece and queues it to the remote, counting the upload;
  // false when the read failed (the piece is not loaded yet: try later).
  bool send_requested(const CVmNode& request, const RequestPlace& place, uint64_t token);

  // The buffer the next served sub-piece is read into and sent in: a kept
  // one from the spent sub-piece store, left here by a read that failed.
  std::vector<uint8_t> m_serve_scratch;
  // Request tokens taken ahead by the request walk of the current pass,
  // spent by acquire_request_token; what is left goes back after the walk.
  int32_t m_prepaid_requests = 0;
};
