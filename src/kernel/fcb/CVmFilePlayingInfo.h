#pragma once
// CVmFilePlayingInfo: the file the player is on and the newest pending
// request to move the download position to a play time. Written by the
// pool thread (file_system_set_download_position_by_time) and read by the
// MP4 parser thread; every access takes the record's mutex. A removed task's
// record is reset, never freed, so the parser thread never holds a dangling
// reference.

#include <cstdint>
#include <mutex>
#include <string>

#include "kernel/common/VmPeer.h"

class CVmFilePlayingInfo {
public:
  struct download_posistion_info {
    VM::peer hash;
    std::wstring file_name;
    std::wstring directory;
    int64_t file_index = 0;
    int64_t time = 0;  // ms
    int64_t value = 0;
  };

  static CVmFilePlayingInfo& instance();

  void store_request(const download_posistion_info& request);
  // Copies the pending request out and clears the new-request flag.
  download_posistion_info take_request();
  bool is_new_set_download_position() const;
  void set_new_download_position(bool flag);
  // True when `name` is the record's file name + ".fc!" and the hash matches.
  bool names_file(const VM::peer& hash, const std::wstring& name) const;
  // The record names `name` (cut before ".fc!") of `hash`.
  int32_t point_at_file(const std::wstring& name, const VM::peer& hash);
  // Asks the task to download from `offset` of `name`; -1 when the task
  // refuses. `name` loses its ".fc!" suffix.
  int32_t set_download_position(uint64_t offset, std::wstring& name, int64_t length);
  // Forgets everything when the record names `hash`.
  void clear_for(const VM::peer& hash);

private:
  CVmFilePlayingInfo() = default;

  mutable std::mutex m_mutex;
  std::wstring m_file_name;        // guarded by m_mutex
  VM::peer m_hash;                 // guarded by m_mutex
  bool m_new_position = true;      // guarded by m_mutex
  download_posistion_info m_request;  // guarded by m_mutex
};
