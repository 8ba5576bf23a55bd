#pragma once
// Records the task side fills for the UI replies: a task's status record
// (task::task_info), the sub-files piece storage lists for a task
// (CSubFileInfo) and one peer's statistics (CVpPeerInfo). The UI reply
// builder reads them and packs them into fixed-layout payload records.
// They live here, beside the reply builder, because the local interfaces are
// the one module that every producer of these records already depends on.

#include <array>
#include <cstdint>
#include <list>
#include <vector>
#include <string>

#include "kernel/common/VmPeer.h"

// One sub-file (file fragment) of a task.
struct CSubFileInfo {
  std::wstring name;   // the fragment's file name
  int32_t progress = 0; // per mille of the fragment's bits that are set
  uint64_t length = 0;  // bytes
};

// One connected peer of a task, as the peers pool lists it for the peers
// query. The interest and unchoke fields are 0 unless detailed peer
// information is switched on.
struct CVpPeerInfo {
  uint16_t port = 0;
  uint32_t ip = 0; // network byte order
  uint16_t nat_type = 0;
  uint32_t progress = 0;
  uint32_t download_rate = 0;
  uint32_t upload_rate = 0;
  uint32_t downloaded_kib = 0;
  uint32_t uploaded_kib = 0;
  uint32_t mode = 0;
  uint8_t d_interest = 0;
  uint8_t u_interest = 0;
  uint32_t d_unchoke = 0;
  uint32_t u_unchoke = 0;
  uint32_t d_reqs = 0;
  uint32_t u_reqs = 0;
  uint32_t vendor = 0;
  uint32_t location = 0;
  uint32_t masks = 0;
  uint32_t urgency_request_sent = 0;
  uint32_t urgency_request_received = 0;
  uint32_t peer_download_rate = 0;
  uint32_t peer_upload_rate = 0;
};

namespace task {

// The status record a task fills for the UI. A new record holds zeros, empty
// texts, group 1 and no sub-files; a task fills only the fields it knows.
struct task_info {
  static constexpr size_t kRunningStatusCount = 32;

  VM::peer hash;
  int32_t status = 0;           // the task's state (1281 running ...)
  uint64_t download_total = 0;  // bytes, from the task statistics
  uint64_t upload_total = 0;
  uint32_t progress = 0; // per mille, 0 to 1000
  uint32_t download_rate = 0;
  uint32_t upload_rate = 0;
  uint32_t need_time = 0;       // remaining-time estimate, seconds
  uint64_t value64 = 0;         // carried for the task side, not shown
  int32_t play_state = 0;       // from the task statistics
  int32_t further = 0;          // carried for the task side, not shown
  uint32_t piece_size = 0;
  uint32_t piece_count = 0;     // carried for the task side, not shown
  uint32_t play_position = 0;
  uint32_t slide_window_start = 0;
  int32_t start_up_time = 0;
  std::array<int32_t, kRunningStatusCount> running_status{};
  uint32_t link_users = 0;
  uint32_t temp_peers = 0;
  uint32_t global_peers = 0;
  uint32_t global_seeds = 0;
  uint32_t privilege = 0;
  uint16_t group = 1;
  uint64_t file_size = 0;
  std::wstring file_name;
  std::wstring url;
  std::wstring vmp_save_path;  // where the task file is kept
  std::wstring file_save_path; // where the data is kept
  int32_t error_code = 0;
  int32_t media_file_status = 0;
  bool vmp_ready = false;
  std::vector<CSubFileInfo> subfiles; // as piece storage lists them
};

} // namespace task
