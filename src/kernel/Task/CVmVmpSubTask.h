#pragma once
// Watches the download of a virtual task's metafile (the ".vmp" seed): the
// task's grid fetches it and hands it to on_file(), which checks it with the
// metafile parser, stores it in the control folder and opens the task's
// files on it. A download still missing 180 seconds after its restart (while
// the grid runs) is reported once. Pool thread; owned by its virtual task.

#include <cstdint>
#include <string>

#include "foundation/VmTimer.h"

class CVmVirtualTask;

class CVmVmpSubTask {
public:
  static constexpr double kTimeoutSeconds = 180.0;
  // The last error of a metafile whose info hash is not the task's: the
  // parser's code for a metafile it cannot use.
  static constexpr int32_t kForeignMetafile = -5;

  // `owner` may be null (then on_file only checks and stores nothing for a
  // grid or a cycle cache).
  explicit CVmVmpSubTask(CVmVirtualTask* owner = nullptr) : m_owner(owner) {}
  virtual ~CVmVmpSubTask() = default;

  // A new download of `url` is awaited.
  void restart(const std::wstring& url);
  // Finished and stored.
  bool is_ready() const { return m_done && !m_stored_path.empty(); }
  bool is_done() const { return m_done; }
  const std::wstring& stored_path() const { return m_stored_path; }
  // A metafile already in place (a reloaded task).
  void set_stored_path(const std::wstring& path) {
    m_stored_path = path;
    m_done = true;
  }
  int32_t last_error() const { return m_last_error; }
  // Periodic step: the time-out report.
  void on_step();
  // A delivered metafile. 0 stored (or nothing awaited), -1 no data, a
  // failed write, an invalid metafile or one whose info hash is not the
  // owner's (the download stays awaited). `path`
  // gains "vmp" when its extension is not "vmp".
  virtual int32_t on_file(std::wstring& path, const char* data, int32_t length, int32_t wait_ms,
                          const std::wstring& url, uint32_t server);

private:
  bool m_done = true;
  bool m_report_armed = true;
  int32_t m_last_error = 0;
  // The 180 s are process processor time, which can take much longer on the
  // wall clock (a test's manual clock moves it).
  VM::cpu_timer m_stopwatch;
  std::wstring m_stored_path;
  std::wstring m_url;
  CVmVirtualTask* m_owner;
};
