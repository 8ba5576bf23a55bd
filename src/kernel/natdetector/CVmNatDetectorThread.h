#pragma once
// The NAT detector: a thread that runs a pass of its task manager every
// 100 ms (kernel clock), and the CVmNatInterface through which the kernel
// reads what it found.
//
// start() and stop() come from the kernel's start and stop sequences (one
// thread each); the interface operations from any thread. stop() detaches
// the context from the shared UDP port and the network-status indicator, so
// nothing reaches the deleted task manager; the published record stays
// readable, and a later start() begins afresh.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "kernel/natdetector/CVmNatInterface.h"

class CVmNatDetectorContext;
class CVmNatDetectorTaskManager;

class CVmNatDetectorThread : public CVmNatInterface {
public:
  static constexpr int kPassIntervalMs = 100;

  // The kernel uses the singleton (CVmNatInterface::instance); tests may
  // make their own.
  CVmNatDetectorThread();
  // Stops the thread and detaches the context.
  ~CVmNatDetectorThread() override;
  CVmNatDetectorThread(const CVmNatDetectorThread&) = delete;
  CVmNatDetectorThread& operator=(const CVmNatDetectorThread&) = delete;

  VM::nataddr get_nat_info() const override;
  void align(uint16_t port) override;
  bool is_detected() const override;
  void set_extra(uint64_t extra) override;
  bool has_extra() const override;
  // A public address of this client as a remote peer saw it (network order),
  // for the analyzer's peer slots.
  virtual void set_peer_address(uint32_t address, uint16_t port);

  // Creates the task manager and the context (once) and starts the thread.
  void start();
  // Sets the stop flag, joins the thread, keeps the published record and
  // deletes the context and the task manager.
  void stop();
  // The thread's body: passes until the stop flag or a pass answering -1.
  void operator()();

  // start() without the thread, so that a test runs passes itself.
  void prepare();
  // One pass (REQUIRES: prepare() or start() ran and the thread is not
  // running); the manager's answer.
  int run_pass();

  CVmNatDetectorTaskManager* task_manager() const { return m_manager.get(); }
  CVmNatDetectorContext* context() const { return m_context.get(); }

private:
  void prepare_locked(); // REQUIRES: m_lifecycle_mutex held

  // Lock order: m_lifecycle_mutex, then the task manager's and the
  // indicator's locks, then m_mutex. m_mutex is a leaf but for the context's
  // record lock and the analyzer's: nothing that calls back into the kernel
  // runs under it, because get_nat_info (which takes it) is reached from
  // under the task manager's lock.
  std::mutex m_lifecycle_mutex; // serialises prepare/start/stop; guards m_thread
  mutable std::mutex m_mutex;   // the two pointers and m_stopped_record
  std::unique_ptr<CVmNatDetectorTaskManager> m_manager;
  std::unique_ptr<CVmNatDetectorContext> m_context;
  VM::nataddr m_stopped_record; // the published record while no context exists
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};
