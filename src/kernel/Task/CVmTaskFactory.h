#pragma once
// The one place where task objects are made with their companions (control
// data, sub-tasks, play management, stall report). Every failure throws
// CVmExpTaskFail after releasing what was made. Any thread; stateless apart
// from the control directory and the entity-task maker.

#include <functional>
#include <memory>
#include <string>

#include "kernel/Task/CVmFatherTask.h"
#include "kernel/Task/CVmVirtualTask.h"

namespace VM {
class torrent_file;
}
class CVmBootTask;
class CVmEntitySubTask;
class CVmJsonSubTask;
class CVmLiveTask;
class CVmPlayChokeReport;
class CVmSmallVideoTask;
class CVmTaskPlayManagement;
class CVmVmpSubTask;

// Makes an entity task for the factory, which hands it its companions
// (set_collaborators), its ids and its files. The entity-task code installs
// it; without one, entity tasks are not made (code 20).
using entity_task_maker = std::function<std::shared_ptr<ITaskForApp>()>;

// What loading a stored task leaves to do once the task is in the
// container: its stored pieces are checked again when its data files changed
// since they were recorded (kIfChanged).
struct loaded_task_check {
  enum class Mode { kNone, kIfChanged };
  Mode mode = Mode::kNone;
  std::string why;
};

class CVmTaskFactory {
public:
  static CVmTaskFactory& instance();

  // store_mode 1 control file, 0 in memory (8 otherwise); store_type 1 keeps
  // the data in a cycle cache of `memory` bytes.
  std::shared_ptr<CVmVirtualTask> create_virtual_task(const url_def::CVmVirtualTaskParam& param,
                                                      const std::wstring& task_url, const std::wstring& save_dir,
                                                      int32_t store_mode, int32_t store_type, uint64_t memory,
                                                      bool preload);
  // An entity task for one seed file; its control file lies beside the seed
  // file with the extension "dat".
  std::shared_ptr<ITaskForApp> create_entity_task(const message::create_entity_task_param& param,
                                                  VM::torrent_file& torrent);
  // A live task with its play management and live stall report, its live
  // files registered under the channel name; store_type 1 keeps its chunks
  // in a live cycle cache of `memory` bytes. Not started.
  std::shared_ptr<CVmLiveTask> create_live_task(const url_def::st_live_task& param, const std::wstring& save_dir,
                                                int32_t store_type, uint64_t memory);
  // A small-video task (type 7 or 8) over a 30 MB on-demand cycle cache.
  // Never fails.
  std::shared_ptr<CVmSmallVideoTask> create_small_video_task(const VM::peer& hash, const std::wstring& media_name,
                                                             uint32_t size, uint8_t type);
  // The objects the creators above put together, one maker each.
  std::shared_ptr<CVmVirtualTask> new_virtual_task(const url_def::CVmVirtualTaskParam& param);
  // Through the entity-task maker; null without one.
  std::shared_ptr<ITaskForApp> new_entity_task();
  std::shared_ptr<CVmFatherTask> new_father_task(const std::string& name, const std::wstring& dir,
                                                 const std::wstring& json_path,
                                                 const VM::peer& father_id);
  std::shared_ptr<CVmLiveTask> new_live_task(const url_def::st_live_task& param,
                                             const std::wstring& save_dir);
  // Owned by `task` when it is a virtual task, else without an owner.
  std::unique_ptr<CVmVmpSubTask> new_vmp_subtask(ITaskForApp* task);
  std::unique_ptr<CVmJsonSubTask>
  new_json_subtask(ITaskForApp* task, const std::wstring& father_key, const std::wstring& version);
  std::unique_ptr<CVmEntitySubTask> new_entity_subtask(const VM::peer& hash);
  // The stall reports and play management of `task` (which names itself
  // their owner again when it takes them, set_collaborators).
  std::unique_ptr<CVmPlayChokeReport> new_play_choke_report(ITaskForApp* task);
  std::unique_ptr<CVmPlayChokeReport> new_live_play_choke_report(ITaskForApp* task);
  std::unique_ptr<CVmTaskPlayManagement> new_task_play_management(ITaskForApp* task);
  std::unique_ptr<CVmBootTask> new_boot_task();
  std::shared_ptr<CVmFatherTask> create_father_task(const std::string& name, const std::wstring& dir,
                                                    const std::wstring& json_path, const VM::peer& father_id);
  // A task rebuilt from one control file: with its stored metafile (the
  // control path with "vmp") when that parses, else from its task URL.
  // The stored pieces are checked again whenever the data files changed
  // since they were recorded. Null when the URL does not parse. Throws
  // CVmExpTaskFail, and exp_baddatfile for a damaged control file (no task
  // is made and the file stays where it is).
  std::shared_ptr<ITaskForApp> load_stored_task(const std::wstring& control_path,
                                                loaded_task_check* check = nullptr);
  // The check load_stored_task asked for; run it once the task is in the
  // container (storage reads the task's head bitfield through it).
  static void check_stored_pieces(ITaskForApp& task, const loaded_task_check& check);
  std::shared_ptr<ITaskForApp> load_task_with_seed(const std::wstring& control_path, const std::wstring& seed_path,
                                                   VM::torrent_file& torrent, loaded_task_check& check);
  // The same with a control store already opened.
  std::shared_ptr<ITaskForApp> load_task_with_seed(const std::wstring& control_path, const std::wstring& seed_path,
                                                   VM::torrent_file& torrent, std::unique_ptr<IVpPersist> store);
  std::shared_ptr<ITaskForApp> load_task_without_seed(const std::wstring& control_path, loaded_task_check& check);

  // The control-data stores; null when the store cannot be made or read.
  std::unique_ptr<IVpPersist> create_control_data(const message::create_dat_param& param);
  std::unique_ptr<IVpPersist> open_control_data(const std::wstring& path);
  std::unique_ptr<IVpPersist> create_memory_control_data(const message::create_dat_param& param);

  // "<control dir><seconds>_<ms>_<metafile name with .dat>", unique in the folder.
  std::wstring control_file_path(const std::wstring& control_dir, const std::wstring& torrent);
  // The save folder of a stored task after the application's home moved:
  // the part from "/Documents/velmorinVideo" (else "/Library/Caches") on,
  // under the current home. Unchanged when neither marker is in it.
  static std::wstring rebase_save_folder(const std::wstring& folder, const std::wstring& home);

  void set_entity_task_maker(entity_task_maker maker);

private:
  CVmTaskFactory() = default;
  // Companions and registration shared by both loaders of a virtual task.
  std::shared_ptr<CVmVirtualTask> rebuild_virtual_task(const url_def::CVmVirtualTaskParam& param,
                                                       std::unique_ptr<IVpPersist> store,
                                                       const std::wstring& seed_path, VM::torrent_file* torrent,
                                                       const std::wstring& json_path);
  std::shared_ptr<ITaskForApp> rebuild_entity_task(const message::create_entity_task_param& param,
                                                   std::unique_ptr<IVpPersist> store, VM::torrent_file* torrent);

  std::mutex m_mutex;
  entity_task_maker m_entity_maker; // guarded by m_mutex
};
