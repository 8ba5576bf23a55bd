#pragma once
// The one place where task objects are made with their companions (control
// data, sub-tasks, play management, stall report). Every failure throws
// CVmExpTaskFail after releasing what was made. Any thread; stateless apart
// from the control directory.

#include <memory>
#include <string>

#include "kernel/Task/CVmFatherTask.h"
#include "kernel/Task/CVmVirtualTask.h"

class CVmTaskFactory {
public:
  static CVmTaskFactory& instance();

  // store_mode 1 file-backed control data, 0 in memory (8 otherwise);
  // store_type 1 keeps the data in a cycle cache of `memory` bytes.
  std::shared_ptr<CVmVirtualTask> create_virtual_task(const url_def::CVmVirtualTaskParam& param,
                                                      const std::wstring& task_url, const std::wstring& save_dir,
                                                      int32_t store_mode, int32_t store_type, uint64_t memory,
                                                      bool preload);
  std::shared_ptr<CVmFatherTask> create_father_task(const std::string& name, const std::wstring& dir,
                                                    const std::wstring& json_path, const VM::peer& father_id);
  // A task rebuilt from one control file; null when its URL does not parse.
  // Throws CVmExpTaskFail; a damaged control file gives null.
  std::shared_ptr<ITaskForApp> load_stored_task(const std::wstring& control_path);
  // "<control dir><seconds>_<ms>_<metafile name with .dat>", unique in the folder.
  std::wstring control_file_path(const std::wstring& control_dir, const std::wstring& torrent);

private:
  CVmTaskFactory() = default;
};
