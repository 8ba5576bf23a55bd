#pragma once
// The login-server session's thread: one pass of its task manager every
// 20 ms until the logout has gone out.
//
// One process-wide instance (ivm_lsv_thread::instance). start/stop/init come
// from the login-server visitor (NAT detector thread, kernel stop sequence);
// send_command from the play handlers. The pass runs with the manager's lock
// held, so those calls never meet a pass half-way.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "kernel/session/cvm_lsv_task_manager.h"

class ivm_lsv_context;

class ivm_lsv_thread {
public:
  virtual ~ivm_lsv_thread() = default;

  virtual int start() = 0;
  // Replaces the tasks by the logout and waits for the thread to end.
  virtual int stop() = 0;
  // Keeps the login-server port and, when given, the context (not owned).
  virtual int init(ivm_lsv_context* context, uint16_t port) = 0;
  virtual int set_values(uint32_t /*first*/, uint32_t /*second*/) { return 0; }
  // Queues a buffering (kind 0) or pause (kind 1) report; 0.
  virtual int send_command(int kind, const uint8_t* content_id, uint32_t first, uint32_t second) = 0;

  // The process-wide instance, created on first use. Thread-safe.
  static ivm_lsv_thread* instance();
  static void destroy_instance();
};

class cvm_lsv_thread : public ivm_lsv_thread {
public:
  static constexpr int kStopPasses = 200;
  static constexpr int kPassMs = 20;

  cvm_lsv_thread();
  ~cvm_lsv_thread() override;

  int start() override;
  int stop() override;
  int init(ivm_lsv_context* context, uint16_t port) override;
  int send_command(int kind, const uint8_t* content_id, uint32_t first, uint32_t second) override;

  // The thread's body: start_tasks, then passes until one answers -1.
  void run();

  cvm_lsv_task_manager& manager() { return *m_manager; }

private:
  std::unique_ptr<cvm_lsv_task_manager> m_manager;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
};
