#pragma once
// The NAT detector tasks' states: the framework's init, wait, send and
// receive steps with the detector's decisions after each step.
//
//   init    r = 0: request or keep-alive -> send; other tasks finish.
//           r != 0: failed.
//   wait    time passed -> init.
//   send    r = 0: keep-alive -> wait 500 ms; request -> receive.
//           r != 0: failed.
//   receive r = 0 or not a request: finished; a request with r != 0 is
//           tried again from init.

#include "kernel/session/ic2s_task_state.h"

namespace NatDetector {

class CVmInitState : public ic2s_init_state {
public:
  explicit CVmInitState(ic2s_task& task) : ic2s_init_state(task) {}
  int on_result(int result) override;
};

class CVmWaitState : public ic2s_wait_state {
public:
  CVmWaitState(ic2s_task& task, int wait_ms) : ic2s_wait_state(task, kWait, wait_ms) {}
  int on_result(int result) override;
};

class CVmSendState : public ic2s_send_state {
public:
  explicit CVmSendState(ic2s_task& task) : ic2s_send_state(task) {}
  int on_result(int result) override;
};

class CVmRecvState : public ic2s_recv_state {
public:
  explicit CVmRecvState(ic2s_task& task) : ic2s_recv_state(task) {}
  int on_result(int result) override;
};

} // namespace NatDetector
