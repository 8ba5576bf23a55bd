#pragma once
// The network face of a task: what its download grid, the peers and the HTTP
// sources call, on the pool thread.

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/Task/ITaskCommon.h"

class IPeers;
struct MP4HeadInfo;

class ITaskForNet : public virtual ITaskCommon {
public:
  virtual ~ITaskForNet() = default;

  virtual void on_timer() = 0;
  // The timer step of a dispatch pass.
  virtual void on_dispatch_timer() { on_timer(); }
  virtual int32_t get_piece_size(uint32_t piece) = 0;
  // Whether `piece` is the task's last: by default its bitfield has
  // piece + 1 bits.
  virtual bool is_last_piece(uint32_t piece) {
    const CVpBitField* bits = get_bitfield();
    return bits != nullptr && uint64_t{bits->bit_total()} == uint64_t{piece} + 1;
  }
  virtual int32_t read_piece(char* buffer, uint32_t piece, uint32_t offset, int32_t length,
                             int32_t kind, uint32_t extra) = 0;
  // Stores downloaded bytes of a piece; the storage's result.
  virtual int32_t write_piece(const char* buffer, uint32_t piece, uint32_t offset, int32_t length) = 0;
  // A piece finished (ok) or was lost.
  virtual int32_t on_downloaded(uint32_t piece, bool ok) = 0;
  virtual int32_t get_urgent_piece(std::set<uint32_t>& pieces) = 0;
  virtual bool is_immediate_dispatch() = 0;
  virtual bool if_limit_rate_in_buffering_stage() = 0;
  virtual int32_t on_vmp_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                              const std::wstring& url, uint32_t server) = 0;
  virtual int32_t on_json_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                               const std::wstring& url, uint32_t server) = 0;
  // A small file a source delivered whole (type 0 the metafile, 1 the
  // description) with the source's address kind, server text and address:
  // named in the response folder and handed to on_vmp_file / on_json_file.
  // -1 for no data, -2 when the response folder cannot be made, else the
  // hook's answer.
  virtual int32_t response_file(const char* data, int32_t length, int32_t type, int32_t address_kind,
                                const std::wstring& server, uint32_t address) = 0;
  virtual bool has_piece(uint32_t piece) = 0;
  virtual int32_t add_upload_bytes(uint64_t bytes, int32_t kind) = 0;
  virtual int32_t add_download_bytes(uint64_t bytes, int32_t kind) = 0;
  virtual int32_t count_source(int32_t kind) = 0;
  // Makes the task's grid (the task owns it).
  virtual std::unique_ptr<IPeers> create_peers() = 0;
  virtual std::wstring get_seed_file_name() = 0;
  // The key-data range (last piece, piece count) of the media file that
  // holds `piece`: the pieces the player needs before it can play from
  // anywhere (an MP4 index written at the end). Both 0 when none.
  virtual void get_key_data_range(uint32_t, uint32_t& last, uint32_t& count) { last = count = 0; }

  // Live chunks (the live kind): the stored bits of `count` chunks from
  // `first`, the records of the listed chunks, a source's chunk list
  // (`from`: the source's code) and whether a chunk is listed.
  virtual CVpBitField get_chunk_bits(uint32_t first, uint16_t count) = 0;
  virtual int32_t get_chunk_infos(std::list<ChunkInfo>& out, uint32_t& first, uint16_t& count) = 0;
  virtual int32_t init_abi_chunk_idx(std::vector<ChunkInfo>& chunks, uint32_t from) = 0;
  virtual bool has_chunk_info(uint32_t seq) = 0;
  // A media server answered that the chunk's segment is gone (404, 410).
  virtual void on_live_chunk_gone(uint32_t seq) = 0;
  // The stored seed files served to peers (type 0 metafile, 1 description).
  virtual int32_t read_seed_file(std::vector<char>& buffer, int32_t type) = 0;
  virtual int32_t get_seed_file_info(int32_t type, int64_t& size, char* checksum) = 0;
  virtual int32_t read_seed_file_range(int32_t type, char* buffer, uint32_t piece, uint64_t offset,
                                       int32_t length) = 0;
  // The play management's (read end piece, play rate); (0, 0) without one.
  virtual std::pair<uint32_t, int32_t> get_play_management_value() = 0;
  // The last piece of the file holding `piece` and how many pieces before
  // it to fetch early: 0, or -1 when the kind has no files.
  virtual int32_t get_tail_range(uint32_t piece, uint32_t& last, uint32_t& count) = 0;
  // The stored MP4 heads list; the answer (and is_mp4) tells whether the
  // first file is MP4, so whether the task has heads information at all.
  virtual bool get_first_file_is_mp4(std::vector<MP4HeadInfo>& heads, bool& is_mp4) = 0;
  // Offers `heads` (a list a peer sent) to the task's control data, which
  // keeps it when it holds none or when both hold exactly one record; the
  // list comes back as the one the task now keeps.
  virtual void fetch_mp4_heads(std::vector<MP4HeadInfo>& heads) = 0;
  // The small-video clip's place in its source file (small-video kind).
  virtual int64_t set_small_video_offset_size(int64_t offset, uint64_t size) = 0;
  // A task that learns its size from a media server's bitfield takes a clear
  // bitfield like `bits`; true when it did (small-video kind 8).
  virtual bool init_bitfield_from(const CVpBitField& bits) = 0;
};
