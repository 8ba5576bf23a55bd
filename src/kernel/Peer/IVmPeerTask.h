#pragma once
// IVmPeerTask: what a client peer asks of the task it serves (its task link).
// The task's net grid implements it beside CVmPeerTaskInterface; a client
// peer finds it on the object given to attach_task. Tests implement it with
// a small fake task. Every operation runs on the kernel thread-pool thread,
// the thread of the peers' work steps.
//
// The operations of the last groups (rates and buckets, accounting, MP4
// heads and storage) have defaults, so a task that does not limit or count
// a thing need not say so: no bucket (null) means the task sets no limit of
// its own, and the read-ahead goes straight to piece storage.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "kernel/common/VmPeer.h"
#include "kernel/fcb/VmStorageRecords.h"

class CVPTokenBucket;
class CVmNode;
class CVpBitField;
class IVmPeer;
struct VP_PEER_LINK_NODE;
struct peer_node;
struct peer_stat_info;
struct task_slide_info;
namespace VM {
class flux_bucket;
}

class IVmPeerTask {
public:
  // Task kinds the peers look at.
  static constexpr int32_t kKindBoot = 3;
  static constexpr int32_t kKindLive = 4;
  static constexpr int32_t kKindSubfiles = 7;
  static constexpr int32_t kKindSubfilesOnly = 8;

  virtual ~IVmPeerTask() = default;

  // --- identity and pieces ---
  virtual int32_t task_kind() = 0;
  // Bit count of the task's bitfield.
  virtual uint32_t piece_count() = 0;
  virtual bool has_piece(uint32_t index) = 0;
  // The task's bitfield (sent to remotes); never null while attached.
  virtual const CVpBitField& bitfield() = 0;
  // Zero when the task has no piece map.
  virtual VM::peer info_hash() = 0;
  // Per mille of the pieces the task holds.
  virtual uint32_t have_percent() = 0;
  // The live window record handed to the live handshake.
  virtual void slide_info(task_slide_info& out) = 0;

  // --- peer counts and slots ---
  virtual int32_t download_peer_count() = 0;
  virtual int32_t upload_peer_count() = 0;
  // +1 / -1; the task passes the change on to the process's count.
  virtual void add_upload_peer_count(int32_t change) = 0;
  virtual void add_download_peer_count(int32_t change) = 0;
  // Whether another download peer may start (the peer strategy's answer).
  virtual bool need_more_peers() = 0;
  // The task's second peer figure and its flag (0 or 1), bytes 19 and 20 of
  // the instant information the peer sends.
  virtual void instant_info_figures(uint32_t& figure, uint32_t& flag) {
    figure = 0;
    flag = 0;
  }
  // 0 when an interested remote may be unchoked, non-zero to keep it choked.
  virtual int32_t evaluate_peer(IVmPeer& peer) = 0;
  // After a bitfield: 0 download from it, -1 no, -2 nothing to get, -3 not yet.
  virtual int32_t download_decision(IVmPeer& peer) = 0;
  virtual int32_t connected_peer_count() = 0;
  virtual int32_t get_candidate_count() = 0;
  virtual void offer_fast_peer(IVmPeer& peer) = 0;
  virtual void remove_fast_peer(IVmPeer& peer) = 0;
  // The pool marks the candidate ready again and posts it at the next chance.
  virtual void reset_candidate(const VM::peer& peer_id, uint32_t peer_type, uint32_t priority) = 0;
  // A peer a remote told us about becomes a candidate of `source`.
  virtual void add_exchanged_peer(const peer_node& /*entry*/, int32_t /*source*/) {}
  // The peer-exchange message (type 183, its whole block) for `asking`
  // built from the context's first list or, with `second`, its second
  // list; empty when there is none to send.
  virtual std::vector<uint8_t> exchange_message(bool /*second*/, IVmPeer& /*asking*/) { return {}; }
  // A bare-hash task (kind 8) learns its size from a media server's
  // bitfield: it takes a clear bitfield like `bits`; true when it did.
  virtual bool init_bitfield_from(const CVpBitField& /*bits*/) { return false; }
  // The text a bare-hash task asks its media server for: its media name.
  virtual std::wstring media_request_text() { return {}; }
  // A media server's answer to that text: the clip's place (offset, size)
  // in the film.
  virtual void on_pushed_subfile(uint64_t /*offset*/, uint64_t /*size*/) {}
  // Live chunk information of [start, start + length) for a remote's
  // request: fills `out` (empty when the task knows none yet) and may move
  // start and length; base_time is the time the records count from.
  virtual void chunk_infos(std::list<ChunkInfo>& /*out*/, uint32_t& /*start*/, uint32_t& /*length*/,
                           uint32_t& /*base_time*/) {}
  // Chunk information a remote sent, with the peer's link type.
  virtual void store_chunk_infos(const std::list<ChunkInfo>& /*infos*/, int32_t /*link_type*/) {}
  // A live task's bitfield for a remote: its window (start, length) and the
  // message's bytes: one bit per chunk of the window held whole, then one
  // record per chunk held in part (with `need_real`, only the chunks inside
  // the window; without, every chunk from the window start on). False, with
  // no bytes, when the window holds no chunk (the window is still set) or
  // the task has no live window.
  virtual bool live_bitfield(task_slide_info& /*window*/, std::vector<uint8_t>& /*bytes*/,
                             bool /*need_real*/) {
    return false;
  }
  // Kept once per IPv4 address for the peer-info report.
  virtual void record_peer_stat(const peer_stat_info& record) = 0;

  // --- requests and data ---
  // Takes back a request node the peer will not complete.
  virtual void return_request(const CVmNode& node, IVmPeer& peer) = 0;
  // The strategy adds up to n request nodes through the peer's send_node.
  virtual void allocate_requests(IVmPeer& peer, int32_t n, uint32_t minipiece_interval) = 0;
  // One more request at an offset of 800,000 or more.
  virtual void count_high_offset_request() = 0;
  // Records once the time from the task's start to event 1, 2 or 3.
  virtual void record_milestone(int32_t event) = 0;
  virtual bool is_key_piece(uint32_t index, bool include_current) = 0;
  virtual uint32_t slide_window_start() = 0;
  virtual uint32_t download_rate() = 0;
  // 0 when the sub-piece was read into `buffer`, else a failure code.
  virtual int32_t read_subpiece(uint8_t* buffer, uint32_t index, uint32_t offset, uint32_t length, int32_t kind,
                                int32_t head) = 0;
  // The task's result of storing received data.
  virtual int32_t write_subpiece(IVmPeer& peer, const uint8_t* data, uint32_t index, uint32_t offset,
                                 uint32_t length) = 0;
  // 1 or 2 seed sub-file, 3 MP4 head piece, 4 media piece.
  virtual int32_t request_kind(IVmPeer& peer, uint32_t index, uint32_t offset) = 0;

  // --- seed sub-files and MP4 heads ---
  // The task's 16-bit sub-file request mask (high byte: JSON description).
  virtual uint16_t subfile_mask() = 0;
  // Mask of the sub-files to fetch given the sizes a remote announced.
  virtual uint16_t choose_subfiles(int32_t torrent_size, int32_t json_size) = 0;
  // The task still has MP4 head records to fetch.
  virtual bool heads_wanted() = 0;
  // A metafile the remote pushed (a media server's answer to our metafile
  // request): the task checks and stores it; -1 when refused.
  virtual int32_t store_pushed_metafile(IVmPeer& /*peer*/, const uint8_t* /*data*/, int32_t /*length*/) {
    return -1;
  }
  // Whether the task already holds a seed file of `type` (1 = JSON description).
  virtual bool has_file_type(int32_t /*type*/) { return false; }
  // A remote announced the JSON description's size: the task fetches it.
  virtual void fetch_json_description(IVmPeer& /*peer*/, int32_t /*json_size*/) {}
  // The base by which sub-file offsets of `kind` (1 or 2) are reduced; 0 none.
  virtual uint32_t subfile_offset_base(int32_t /*kind*/, bool /*version_above_9*/) { return 0; }
  // Size of the seed sub-file `type` (0 metafile, 1 JSON description) this
  // side can serve a remote; below 0 when it holds none. `buffer` (40 bytes)
  // may be filled for the description.
  virtual int64_t subfile_size(int32_t /*type*/, uint8_t* /*buffer*/) { return -1; }
  // The heads list to answer a remote's heads request with: `ok` false when
  // the task has none to give; ok with an empty list when it does not know
  // yet (the answer is sent later through IVmPeer::send_mp4_heads).
  virtual void fetch_heads(std::vector<MP4HeadInfo>& heads, bool& ok) {
    heads.clear();
    ok = false;
  }
  // A remote's heads answer (ok false: it has none).
  virtual void on_heads(IVmPeer& /*peer*/, const std::vector<MP4HeadInfo>& /*heads*/, bool /*ok*/) {}
  // The MP4 head record that piece `index` (above the piece count) falls
  // in: its head index and the index of its first piece. False for none.
  virtual bool head_of_piece(uint32_t /*index*/, int32_t& /*head*/, uint32_t& /*base*/) { return false; }

  // --- rates, buckets and pacing ---
  // The task's download bucket (a rate-0 one while the piece cache is full);
  // null when the task sets no limit.
  virtual CVPTokenBucket* download_bucket() { return nullptr; }
  // The further bucket charged by paced media-server and hm peers; null none.
  virtual VM::flux_bucket* second_download_bucket() { return nullptr; }
  virtual CVPTokenBucket* upload_bucket() { return nullptr; }
  // On-demand tasks while the data context paces at mode 2; live: false.
  virtual bool pacing_mode_2() { return false; }
  // The piece up to which the task's buffer reaches.
  virtual uint32_t buffer_piece_index() { return 0; }
  // The task's download rate target, bytes/s (0 while the cache is full).
  virtual uint32_t rate_target() { return 0; }
  // On-demand: true while downloading is not yet stable; live: false.
  virtual bool is_download_unstable(int32_t /*limit*/) { return false; }
  // The piece cache holds its most pieces: no token-free allocation.
  virtual bool piece_cache_full();
  // The task's answer on a download slot for `peer` (below 1: none).
  virtual int32_t download_slot(IVmPeer& /*peer*/) { return 1; }

  // --- accounting ---
  virtual void add_upload_bytes(uint32_t /*bytes*/, int32_t /*traffic*/) {}
  // Traffic with the peer at `address`, for the task's per-location totals.
  virtual void add_location_flux(const VP_PEER_LINK_NODE& /*address*/, uint32_t /*uploaded*/,
                                 uint32_t /*downloaded*/) {}
  // Moves a peer in the task's histogram of receive intervals (31 counters
  // of 300 ms): the old `bucket` (when below 31) loses one, bucket
  // min(interval / 300, 30) gains one and is stored back.
  virtual void update_interval_histogram(uint32_t interval, uint32_t& bucket);

  // --- storage ---
  // Posts a read so that a later serving read of the request finds its data
  // cached: kind 1, 2 or 3 reads a small seed file (kind 3 the MP4 head
  // `head`), kind 4 media data.
  virtual void read_ahead(int32_t kind, uint32_t index, uint32_t offset, uint32_t length, bool not_live,
                          int32_t head);
  // Stores received MP4 head data; the result is the peer's return value.
  virtual int32_t store_head_data(IVmPeer& /*peer*/, const uint8_t* /*data*/, int32_t /*head*/,
                                  uint32_t /*subpiece*/, uint32_t /*offset*/, uint32_t /*length*/) {
    return 0;
  }
};
