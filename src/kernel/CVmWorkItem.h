#pragma once
// A piece of long work without a service of its own, run in two steps by a
// CVmWorkThread: begin() in state 0, work() in state 1. Each step is expected
// to advance the state; the thread calls the step of the current state every
// 100 ms until the state is 2 (done). Both steps run on the work thread.

#include <atomic>
#include <cstdint>

class CVmWorkItem {
public:
  static constexpr int32_t kStateNew = 0;
  static constexpr int32_t kStateBegun = 1;
  static constexpr int32_t kStateDone = 2;

  virtual ~CVmWorkItem() = default;
  virtual void begin() = 0;
  virtual void work() = 0;

  int32_t state() const { return m_state.load(); }
  void set_state(int32_t state) { m_state.store(state); }

private:
  std::atomic<int32_t> m_state{kStateNew};
};
