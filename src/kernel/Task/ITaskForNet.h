#pragma once
// The network face of a task: what its download grid, the peers and the HTTP
// sources call, on the pool thread.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "kernel/Task/ITaskCommon.h"

class IPeers;

class ITaskForNet : public virtual ITaskCommon {
public:
  virtual ~ITaskForNet() = default;

  virtual void on_timer() = 0;
  virtual int32_t get_piece_size(uint32_t piece) = 0;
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
};
