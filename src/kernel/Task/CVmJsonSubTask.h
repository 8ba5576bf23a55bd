#pragma once
// Watches the download of a virtual task's JSON description (tasks of kind
// "vt=1"): the description arrives with a 40-digit SHA-1 trailer, is checked,
// stored without the trailer at <path>.json and whole at <path>.json_backup.
// Pool thread.

#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"

class CVmJsonSubTask {
public:
  CVmJsonSubTask(const std::wstring& father_key, std::wstring version);
  virtual ~CVmJsonSubTask() = default;

  void restart(const std::wstring& url) {
    m_url = url;
    m_done = false;
  }
  bool is_done() const { return m_done; }
  const std::wstring& stored_path() const { return m_stored_path; }
  void set_stored_path(const std::wstring& path) { m_stored_path = path; }
  const VM::peer& father_id() const { return m_father_id; }
  const std::wstring& version() const { return m_version; }
  // A delivered description. 0 stored (or already done); -1 no data, a
  // buffer too short to hold its checksum, or a failed check; an error
  // number when it cannot be written. `path` gains ".json".
  int32_t on_file(std::wstring& path, const char* data, int32_t length);

private:
  bool m_done = true;
  std::wstring m_stored_path;
  std::wstring m_url;
  std::wstring m_version;
  VM::peer m_father_id;
};
