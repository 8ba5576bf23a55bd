#pragma once
// One state of a session task's small machine. A state runs one step of its
// task per pass (run) and the client's decision (on_result) chooses what
// comes next by installing another state with change_state.
//
// Owned by its task, in the task's entry of the state's id; used on the
// client's thread only. A state may replace any entry, its own included:
// the task keeps a replaced object alive until the running step returns.

#include <cstdint>
#include <memory>

class ic2s_task;

class ic2s_task_state {
public:
  // State ids (the entries of a task's state map).
  static constexpr int kInit = 1;
  static constexpr int kWait = 2;
  static constexpr int kSend = 3;
  static constexpr int kReceive = 4;

  // Verdicts: the task's answer to its client's pass.
  static constexpr int kGoOn = 0;
  static constexpr int kFinished = 1;
  static constexpr int kFailed = 2;

  ic2s_task_state(ic2s_task& task, int id) : m_task(task), m_id(id) {}
  virtual ~ic2s_task_state() = default;
  ic2s_task_state(const ic2s_task_state&) = delete;
  ic2s_task_state& operator=(const ic2s_task_state&) = delete;

  // One step; writes what the step produced to `detail` (wait states leave it
  // alone) and returns the verdict.
  virtual int run(int& detail) = 0;
  // The client's decision after a step result; returns the verdict.
  virtual int on_result(int result) = 0;

  // Puts `state` into the task's entry `id` (the object held there is
  // retired) and makes that entry current. -1 when the task has no entry of
  // that id; `state` is then dropped.
  int change_state(int id, std::unique_ptr<ic2s_task_state> state);

  int id() const { return m_id; }
  ic2s_task& task() const { return m_task; }

private:
  ic2s_task& m_task;
  const int m_id;
};

// Encodes and scrambles the task's request (ic2s_task::encrypt).
class ic2s_init_state : public ic2s_task_state {
public:
  explicit ic2s_init_state(ic2s_task& task, int id = kInit) : ic2s_task_state(task, id) {}
  int run(int& detail) override;
};

// Waits `wait_ms` from its construction, or until the task's wait hook
// answers non-zero (verdict 2).
class ic2s_wait_state : public ic2s_task_state {
public:
  ic2s_wait_state(ic2s_task& task, int id, int wait_ms);
  int run(int& detail) override;

  int wait_ms() const { return m_wait_ms; }

private:
  const int m_wait_ms;
  const int64_t m_start_ms;
};

// Sends the task's request (ic2s_task::send_step); a partial send stays.
class ic2s_send_state : public ic2s_task_state {
public:
  explicit ic2s_send_state(ic2s_task& task, int id = kSend) : ic2s_task_state(task, id) {}
  int run(int& detail) override;
};

// Waits for the task's reply (ic2s_task::receive_step).
class ic2s_recv_state : public ic2s_task_state {
public:
  explicit ic2s_recv_state(ic2s_task& task, int id = kReceive) : ic2s_task_state(task, id) {}
  int run(int& detail) override;
};
