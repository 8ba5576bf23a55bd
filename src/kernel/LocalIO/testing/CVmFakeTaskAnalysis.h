#pragma once
// Stand-ins for the task side of the message pump, for tests and fuzz
// targets only (the kernel refuses to start without its real analyses).
// CVmFakeTaskAnalysis keeps a small in-memory list of tasks and answers the
// UI requests with plausible results (add, query, enumerate, manage, play
// position, channel time, MP4 queries), so that the whole request/reply road
// can be exercised without tasks. CVmFakePlayerAnalysis answers the player's
// queries with "unknown" (-1).
//
// Results are posted to the singleton pump (CVmMessagePump::instance()).
// Thread: the pool thread, inside the pump's pass.

#include <cstdint>
#include <map>
#include <string>

#include "kernel/LocalIO/IVmMessageAnalysis.h"
#include "kernel/LocalIO/VmTaskRecords.h"
#include "kernel/common/VmPeer.h"

class CVmFakeTaskAnalysis : public IVmMessageAnalysis {
public:
  // Task states as the task side uses them.
  static constexpr int32_t kStateRunning = 1281;
  static constexpr int32_t kStateStopped = 0;
  static constexpr int32_t kTypeEntity = 2;
  static constexpr int32_t kTypeVirtual = 5;

  int32_t register_handlers() override { return 0; }
  int32_t dispatch(int32_t id, void* data) override;

  // Whether stored tasks count as loaded: before that an enumeration answers
  // "not loaded" (the reply then carries task_num -1). Loaded by default.
  void set_tasks_loaded(bool loaded) { m_loaded = loaded; }
  // Adds a task directly (tests and demos); answers its hash.
  VM::peer add_task(const std::wstring& url, const std::wstring& save_path, int32_t type);
  size_t task_count() const { return m_tasks.size(); }

private:
  struct Task {
    task::task_info info;
    int32_t type = kTypeEntity;
    int32_t order = 0;
    int32_t play_index = 0;
    int32_t play_position = 0;
    int32_t channel_utc = 0;
  };

  void handle(int32_t id, void* data);
  Task* find(const VM::peer& hash);
  void fill_query(int32_t id, void* data);
  void manage(void* data);
  void respond(int32_t result_id, int32_t code, int32_t serial, const VM::peer& hash);

  std::map<VM::peer, Task> m_tasks;
  int32_t m_next_order = 0;
  bool m_loaded = true;
};

class CVmFakePlayerAnalysis : public IVmMessageAnalysis {
public:
  int32_t register_handlers() override { return 0; }
  int32_t dispatch(int32_t id, void* data) override;
};

class CVmMessagePump;

// Installs both stand-ins in the pump and sets up its queues: init_queues()'s
// answer.
int32_t init_queues_with_stand_ins(CVmMessagePump& pump);
