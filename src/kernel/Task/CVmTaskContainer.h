#pragma once
// Owns every kernel task, one per info hash (a father task under its father
// id), and is the only place where tasks enter and leave the kernel.
//
// Ownership and threads: tasks are held by shared_ptr. The task map has a
// lock of its own that is held only for the lookup or change itself and
// never while calling out, so piece storage's threads, which call the task
// entry points while holding storage's locks, can always look a task up. The
// container's recursive mutex serialises creation, loading and removal (which
// call into storage). A caller that must call into a task from another
// thread takes find_task_shared(): the copy keeps the task alive across the
// call even when the pool thread removes it meanwhile. find_task() hands out
// a plain pointer for pool-thread callers, the only thread that removes
// tasks. Lock order: container, then storage's locks, then the map lock or a
// task's control-data lock (leaves).

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/Task/ITaskForApp.h"
#include "kernel/Task/VmTaskUrl.h"

class CVmBootTask;
class CVmFatherTask;
namespace message {
struct boot_task;
struct movie;
} // namespace message

class CVmTaskContainer {
public:
  static CVmTaskContainer& instance();

  // The task of the hash, or else the next-episode preload task when it has
  // that hash; null otherwise.
  ITaskForApp* find_task(const VM::peer& hash);
  std::shared_ptr<ITaskForApp> find_task_shared(const VM::peer& hash);

  // 0 made, 1 a task has the hash, else the factory's failure code. An
  // episode ("vt=1") is linked to its father, made when missing.
  int32_t create_virtual_task(const url_def::CVmTaskParam& param, const std::wstring& task_url,
                              const std::wstring& save_dir, int32_t ui_param, int32_t store_type, uint64_t memory);
  // ---- Entity, live, small-video and boot requests (pool thread) ----

  // Add-movie: an entity task for the record's seed file. 0 made, 1 a task
  // has the hash, 7 seed file unreadable or invalid, else the factory's code.
  // A father hash that names no task leaves the task without a father.
  int32_t add_task(const message::movie& record, VM::peer& hash);
  // Fills the entity parameters from the record and its seed file (copied
  // into the control folder). 0, or 7 when the seed file does not parse.
  int32_t create_task(const message::movie& record, VM::peer& hash, message::create_entity_task_param& param);
  // A live task, started at once. 0 made, 1 exists, else the factory's code.
  int32_t add_live_task(const url_def::st_live_task& param, const std::wstring& save_path, int32_t store_type,
                        uint64_t memory);
  // A small-video task of type 7 or 8: 0 made, 1 a task already has the hash.
  int32_t add_small_video_task(const VM::peer& hash, const std::wstring& media_name, uint32_t size, uint8_t type);
  // Removes the first task (hash order) of the type, data kept.
  void remove_first_task_of_type(int32_t type);
  // Starts the one boot request; the record is always consumed. -1 no record
  // or a boot parameter that does not parse, 1 a boot request is running, 5
  // empty boot parameter, 9 no boot task made, else the boot task's answer.
  // A boot that could not start is let go at once.
  int32_t start_boot_task(std::unique_ptr<message::boot_task> record);
  std::unique_ptr<CVmBootTask> new_boot_task();
  // Lets the boot task go (with its own finishing step when `finish`).
  void destroy_boot_task(bool finish);
  CVmBootTask* boot_task() { return m_boot_task.get(); }
  // One timer pass of the boot task while no grid drives it.
  void run_boot_task();
  // Puts a task made outside the requests (tests, tools) under its hash.
  void insert_task(const VM::peer& hash, std::shared_ptr<ITaskForApp> task) { insert(hash, std::move(task)); }

  // Removes the task: its on_remove(delete_data), then out of the maps.
  void remove_task(const VM::peer& hash, bool delete_data);
  void remove_empty_fathers();
  void remove_memory_task();
  void purge_restricted_tasks();
  void mark_have_preload(const VM::peer& hash);

  // Stored tasks: fathers from ".json", tasks from ".dat", then restart.
  int32_t load_tasks(const std::wstring& control_dir);
  // -1.
  // (not reached)
  int32_t reserved_query(int32_t) { return -1; }
  // Empties the kernel's "serv" folder, where nothing outlives a run.
  void clear_serv();
  // Removes what saves a kill interrupted left in the control folder.
  void remove_interrupted_saves();
  void load_father_files();
  void load_control_files();
  std::shared_ptr<CVmFatherTask> load_father_file(const std::wstring& path, VM::peer& father_id);
  void load_control_file(const std::wstring& path);
  // A reloaded task of a series takes its father's thousands of the index
  // code (the father's first belonging sub-task's); nothing when no sub-task
  // of the father belongs (-1).
  void align_child_privilege(ITaskForApp& task, CVmFatherTask& father);
  int32_t start_unfinished_tasks();
  void start_seed_tasks();
  int32_t import_father_file(const std::wstring& path, const std::wstring& save_dir, VM::peer& father_id);
  std::wstring copy_into_control_dir(const std::wstring& path);
  // Stores a task's metafile in the control folder as "<name>.vmp", whatever
  // its own extension, so that the reload finds it beside "<name>.dat". When
  // that name already belongs to another task (a stored metafile of another
  // info hash, or a control file without one), the copy is named
  // "<name>_<hash in hexadecimal>.vmp" instead, so nothing stored is
  // overwritten. Answers the copy's path (also when the copy failed).
  std::wstring copy_metafile_into_control_dir(const std::wstring& path, const VM::peer& hash);
  int32_t father_id_of_file(const std::wstring& path, VM::peer& father_id);
  int32_t reload_father_children(const VM::peer& father_id, const std::map<int32_t, std::string>& entries);

  std::vector<std::shared_ptr<ITaskForApp>> list_tasks();
  std::vector<std::shared_ptr<ITaskForApp>> list_tasks_by_privilege();
  int32_t count_media_tasks();
  int32_t count_active_unfinished();
  std::wstring task_dir_of(const VM::peer& hash);
  int64_t get_subfile_size(const VM::peer& hash, int32_t index);
  std::shared_ptr<CVmFatherTask> find_father_of(const VM::peer& hash);
  int32_t open_task_files(ITaskForApp* task, int32_t mode);
  std::wstring get_contorl_path();
  int32_t collect_tracker_task_infos(std::list<ptv::task_info>& out);
  void set_cycle_download_rate(int32_t speed, bool decrease);

  void set_boot_cost(const VM::peer& hash, uint32_t ms);
  uint32_t take_boot_cost(const VM::peer& hash);
  void pause_running_tasks();
  void resume_paused_tasks();

  // The father id of a media key: "0" + 19 zero bytes under its first 20 bytes.
  static VM::peer father_id_of(const std::wstring& key);
  // Tests: drops every task without calling into it and forgets the folder
  // and the download limit and type a lowering saved. Defined in the
  // test-only library vm_kernel_task_testing (Task/testing/), which no
  // program links.
  void reset_for_tests();

private:
  CVmTaskContainer();
  ~CVmTaskContainer();
  int32_t boot_from_json(const message::boot_task& record);
  int32_t boot_from_url(const message::boot_task& record);
  // The map alone, without the preload fallback of find_task.
  std::shared_ptr<ITaskForApp> find_in_map(const VM::peer& hash);
  void insert(const VM::peer& hash, std::shared_ptr<ITaskForApp> task);
  VM::peer get_or_create_father(const url_def::CVmTaskParam& param, const std::wstring& task_url,
                                const std::wstring& save_dir);

  std::recursive_mutex m_mutex;
  std::mutex m_map_mutex;                                    // leaf lock
  std::map<VM::peer, std::shared_ptr<ITaskForApp>> m_tasks; // guarded by m_map_mutex
  std::map<VM::peer, VM::peer> m_father_of;
  std::map<VM::peer, std::wstring> m_father_files;
  std::wstring m_control_path;
  std::unique_ptr<CVmBootTask> m_boot_task; // pool thread only
  VM::peer m_memory_task;
  VM::peer m_boot_cost_hash;
  uint32_t m_boot_cost_ms = 0;
  bool m_rate_decreased = false;
  int32_t m_previous_rate = 0;
  int32_t m_previous_rate_type = 0;
  std::vector<VM::peer> m_running;
  std::vector<VM::peer> m_paused;
  uint32_t m_started_count = 0;
};
