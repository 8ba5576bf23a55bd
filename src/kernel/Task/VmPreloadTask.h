#pragma once
// The next-episode preload: while an episode of a series plays, one extra
// virtual task (the preload task, mode 3, type 6) downloads the beginning of
// the next episode, held here outside the container's map. It is made on
// the application's request (preload_task_create_for, memory storage, not
// started) or automatically from the series description
// (preload_task_create_next, disk storage, started at once), regulated while
// the current episode plays (preload_regulate: runs while its progress is
// below 50 per mille), handed to the container when the application plays
// that episode (check_hitted, then convert) and deleted otherwise.
//
// One record per process, never freed. No lock of its own: every operation
// runs on the kernel pool thread (message analysis, container, the virtual
// tasks' periodic work).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/common/VmPeer.h"

class CVmVirtualTask;
namespace url_def {
class CVmVirtualTaskParam;
}

inline constexpr uint32_t kPreloadMaxProgress = 50; // per mille of the preload task

struct preload_task_info {
  int32_t status = 0; // 1: the next episode already is a container task
  std::vector<char> seed; // the preload task's metafile, kept for its conversion
  std::shared_ptr<CVmVirtualTask> task;
  std::string previous_hash; // the episode playing when the task was made
};

// The record of one step, reported through log 459.
struct preload_task_upload_field {
  int32_t step = 0; // 1 create, 2 delete, 3 convert
  int32_t value = 0;
  bool failed = false;
  int32_t code = 0;
  std::string previous_hash;
  std::string current_hash;
  std::wstring url;
};

// Creation codes.
enum preload_code : int32_t {
  kPreloadMade = 0,
  kPreloadMissingArgument = 1,
  kPreloadNoNextEpisode = 2,
  kPreloadUrlTooLong = 3,
  kPreloadBadUrl = 4,
  kPreloadNextIsTask = 5,
  kPreloadFactoryFailed = 6,
  kPreloadExists = 7,
};

preload_task_info* preload_task_info_instance();

// The application asks for the episode after `previous_hash`.
int32_t preload_task_create_for(preload_task_info* info, const std::wstring& url, const std::wstring& save_path,
                                const std::string& previous_hash, int32_t ui_param, uint64_t available_memory);
// The episode after `previous_hash` in the series description.
int32_t preload_task_create_next(preload_task_info* info, const std::string& previous_hash,
                                 const std::wstring& json_path, const std::wstring& save_path);
bool preload_task_check_hitted(preload_task_info* info, const std::wstring& url);
// The preload task made ordinary (mode 2) and handed over; null without one.
std::shared_ptr<CVmVirtualTask> preload_task_convert(preload_task_info* info, int32_t store_type,
                                                     uint64_t available_memory);
// Lets the preload go unless `hash_hex` names its owner or the task itself;
// an empty text always deletes.
void preload_task_delete(preload_task_info* info, const std::string& hash_hex);
// The preload task when its hash is `hash`; null otherwise.
CVmVirtualTask* preload_task_find(preload_task_info* info, const VM::peer& hash);
void preload_task_keep_seed(preload_task_info* info, const VM::peer& hash, const char* data, int32_t length);
bool preload_judge_condition(preload_task_info* info, CVmVirtualTask& playing);
void preload_regulate(preload_task_info* info, CVmVirtualTask& playing);
// Per mille of the playing task's pieces stored from its read position on.
uint32_t preload_lead_per_mille(preload_task_info* info, CVmVirtualTask& playing);
std::wstring preload_next_episode_url(preload_task_info* info, const std::wstring& json_path,
                                      const std::string& current_hash);
// 0, 3 (too long) or 4 (not a task URL).
int32_t preload_parse_url(preload_task_info* info, const std::wstring& url, url_def::CVmVirtualTaskParam& out);
void preload_report(preload_task_info* info, const preload_task_upload_field& field);

// The names the virtual task's periodic work and its metafile sub-task use.
inline bool preload_judge(preload_task_info* info, CVmVirtualTask& task) {
  return preload_judge_condition(info, task);
}
inline int32_t preload_start(preload_task_info* info, const std::string& hash_hex, const std::wstring& json_path,
                             const std::wstring& task_dir) {
  return preload_task_create_next(info, hash_hex, json_path, task_dir);
}
inline void preload_step(preload_task_info* info, CVmVirtualTask& task) { preload_regulate(info, task); }
inline void preload_take_seed(preload_task_info* info, const VM::peer& hash, const char* data, int32_t length) {
  preload_task_keep_seed(info, hash, data, length);
}
