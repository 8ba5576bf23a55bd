#pragma once
// Fixed answers for the network-face operations a task kind need not
// implement, the seed URLs and the grid factory hook.

#include <functional>
#include <string>

#include "kernel/Task/ITaskForNet.h"
#include "kernel/fcb/VmStorageRecords.h"

// Makes the grid of a task. The kernel's start installs the real grid
// (CVmNetGrid::install); tests may install a stand-in. Without a factory
// tasks get an idle grid that schedules nothing.
using peers_factory = std::function<std::unique_ptr<IPeers>(ITaskForNet& task)>;
void set_peers_factory(peers_factory factory);

class ITaskForNetCommonImplement : public ITaskForNet {
public:
  int32_t on_vmp_file(std::wstring&, const char*, int32_t, int32_t, const std::wstring&, uint32_t) override {
    return -1;
  }
  int32_t on_json_file(std::wstring&, const char*, int32_t, int32_t, const std::wstring&, uint32_t) override {
    return -1;
  }
  int32_t response_file(const char* data, int32_t length, int32_t type, int32_t address_kind,
                        const std::wstring& server, uint32_t address) override;
  bool has_piece(uint32_t) override { return true; }
  int32_t add_upload_bytes(uint64_t, int32_t) override { return 0; }
  int32_t add_download_bytes(uint64_t, int32_t) override { return 0; }
  int32_t count_source(int32_t) override { return 0; }
  std::unique_ptr<IPeers> create_peers() override;
  std::wstring get_seed_file_name() override { return {}; }
  CVpBitField get_chunk_bits(uint32_t, uint16_t) override { return {}; }
  int32_t get_chunk_infos(std::list<ChunkInfo>&, uint32_t&, uint16_t&) override { return -1; }
  int32_t init_abi_chunk_idx(std::vector<ChunkInfo>&, uint32_t) override { return -1; }
  bool has_chunk_info(uint32_t) override { return false; }
  void on_live_chunk_gone(uint32_t) override {}
  int32_t read_seed_file(std::vector<char>&, int32_t) override { return 0; }
  int32_t get_seed_file_info(int32_t, int64_t&, char*) override { return -1; }
  int32_t read_seed_file_range(int32_t, char*, uint32_t, uint64_t, int32_t) override { return -1; }
  std::pair<uint32_t, int32_t> get_play_management_value() override { return {0, 0}; }
  int32_t get_tail_range(uint32_t, uint32_t& last, uint32_t& count) override {
    last = count = 0;
    return -1;
  }
  bool get_first_file_is_mp4(std::vector<MP4HeadInfo>&, bool& is_mp4) override {
    is_mp4 = false;
    return false;
  }
  void fetch_mp4_heads(std::vector<MP4HeadInfo>&) override {}
  int64_t set_small_video_offset_size(int64_t, uint64_t) override { return -1; }
  bool init_bitfield_from(const CVpBitField&) override { return false; }

protected:
  std::wstring m_vmp_url;
  std::wstring m_json_url;
  // A failure to make the response folder is reported once per grid: armed
  // when the task makes its grid.
  bool m_report_folder_failure = false;
};
