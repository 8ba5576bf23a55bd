/*
 * Turns the outcome of one task step into a verdict. The init, send and receive steps copy their
 * result to detail and pass it to on_result, except that kStepStay keeps a send or receive state
 * for another pass.
 */
#include "kernel/session/ic2s_task_state.h"

#include "foundation/VmClock.h"
#include "kernel/session/ic2s_task.h"

int ic2s_task_state::change_state(int id, std::unique_ptr<ic2s_task_state> state) {
  return m_task.install_state(id, std::move(state));
}

int ic2s_init_state::run(int& detail) {
  const int r = task().encrypt();
  detail = r;
  return on_result(r);
}

ic2s_wait_state::ic2s_wait_state(ic2s_task& task, int id, int wait_ms)
    : ic2s_task_state(task, id), m_wait_ms(wait_ms), m_start_ms(now_ms()) {}

int ic2s_wait_state::run(int& /*detail*/) {
  if (task().wait_hook() != 0) return kFailed;
  // Strictly more than m_wait_ms must pass: with 100, a pass at 100 ms stays and one at 101 calls
  // on_result.
  if (now_ms() - m_start_ms > m_wait_ms) on_result(0);
  return kGoOn;
}

int ic2s_send_state::run(int& detail) {
  const int g = task().send_step();
  detail = g;
  if (g == ic2s_task::kStepStay) return kGoOn;
  return on_result(g);
}

int ic2s_recv_state::run(int& detail) {
  const int g = task().receive_step();
  detail = g;
  if (g == ic2s_task::kStepStay) return kGoOn;
  return on_result(g);
}
