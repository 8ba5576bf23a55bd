#pragma once
// Watches the download of a virtual task's JSON description (tasks of kind
// "vt=1"): the description arrives with a 40-digit SHA-1 trailer, is checked,
// stored without the trailer at <path>.json and whole at <path>.json_backup,
// and handed to the media item's father task (message 274 on pump queue 0),
// or, without a father, imported to make one. The download is skipped while
// the father's stored description is at least the version the task URL asks
// for. A download still missing 180 seconds after its restart (while the
// grid runs) is reported once. Pool thread; owned by its virtual task.

#include <cstdint>
#include <string>

#include "kernel/common/VmPeer.h"
#include "foundation/VmTimer.h"

class CVmVirtualTask;

class CVmJsonSubTask {
public:
  static constexpr double kTimeoutSeconds = 180.0;

  // father_key: the task URL's "jm" text; version: its "jv" text (empty: any).
  CVmJsonSubTask(CVmVirtualTask* owner, const std::wstring& father_key, std::wstring version);
  CVmJsonSubTask(const std::wstring& father_key, std::wstring version)
      : CVmJsonSubTask(nullptr, father_key, std::move(version)) {}
  virtual ~CVmJsonSubTask() = default;

  void restart(const std::wstring& url);
  bool is_done() const { return m_done; }
  const std::wstring& stored_path() const { return m_stored_path; }
  void set_stored_path(const std::wstring& path) { m_stored_path = path; }
  const VM::peer& father_id() const { return m_father_id; }
  const std::wstring& version() const { return m_version; }
  // The stored description needs no download: the sub-task is done or the
  // father exists, and no newer version is asked for.
  bool is_current();
  // A version is asked for and the father's description is older (or there
  // is no father).
  bool need_newer();
  // The description's ".ret.mid" names this sub-task's father.
  bool check_mid(const char* text, size_t length);
  // Periodic step: done once current, else the time-out report.
  void on_step();
  // A delivered description. 0 stored (or already done); -1 no data, a
  // buffer too short to hold its checksum, or a failed check; an error
  // number when it cannot be written. `path` gains ".json".
  int32_t on_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms = 0,
                  const std::wstring& url = {}, uint32_t server = 0);

private:
  bool m_done = true;
  bool m_report_armed = true;
  VM::timer m_stopwatch;
  std::wstring m_stored_path;
  std::wstring m_url;
  std::wstring m_version;
  VM::peer m_father_id;
  CVmVirtualTask* m_owner;
};
