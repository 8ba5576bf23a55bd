/*
 * Runs one exchange a step at a time through whichever state entry is current. encrypt fills the
 * output buffer, send_step drains it through the manager, and receive_step collects the reply the
 * manager filed under this task's key. Both network steps ask timed_out first, and their results
 * let the states choose what runs next.
 */
#include "kernel/session/ic2s_task.h"

#include "foundation/VmClock.h"
#include "kernel/session/ic2s_task_manager.h"
#include "plugin/Dump/VmDump.h"

namespace {
constexpr int kIc2sTaskDumpCategory = 10;
} // namespace

ic2s_task::ic2s_task(ic2s_task_manager& manager, int reply_key, int type)
    : m_manager(manager), m_type(type), m_reply_key(reply_key) {}

ic2s_task::~ic2s_task() = default;

int ic2s_task::prepare() { return 0; }
int ic2s_task::after_send() { return 0; }
int ic2s_task::on_reply() { return 0; }
int ic2s_task::wait_hook() { return 0; }

int ic2s_task::send_raw(const uint8_t* bytes, int length, const sockaddr_in& address) {
  return m_manager.send(bytes, length, address);
}

int ic2s_task::grow_timeout() {
  // The limit is tested before adding, so the value passes it once: 1000 grows to 3000, 5000 and
  // on to 29000, then 31000, where it stays.
  if (m_timeout_ms < kTimeoutGrowLimitMs) m_timeout_ms += kTimeoutStepMs;
  return m_timeout_ms;
}

int ic2s_task::run_state(int& detail) {
  ic2s_task_state* state = current_state();
  if (!m_codec || state == nullptr) return -1;
  const int verdict = state->run(detail);
  // A step may replace the very state it runs in, so replaced objects are freed only here, after
  // run has returned.
  m_retired.clear();
  return verdict;
}

void ic2s_task::add_state_entry(int id, std::unique_ptr<ic2s_task_state> state) {
  auto& slot = m_states[id];
  if (slot) m_retired.push_back(std::move(slot));
  slot = std::move(state);
}

int ic2s_task::install_state(int id, std::unique_ptr<ic2s_task_state> state) {
  const auto it = m_states.find(id);
  // Checked before anything moves, so an unknown id leaves the current entry and its state
  // untouched.
  if (it == m_states.end()) return -1;
  if (it->second) m_retired.push_back(std::move(it->second));
  it->second = std::move(state);
  m_current = id;
  return 0;
}

int ic2s_task::set_current(int id) {
  if (m_states.find(id) == m_states.end()) return -1;
  m_current = id;
  return 0;
}

ic2s_task_state* ic2s_task::current_state() const {
  const auto it = m_states.find(m_current);
  return it == m_states.end() ? nullptr : it->second.get();
}

int ic2s_task::set_codec(std::unique_ptr<ic2s_msg_codec> codec) {
  if (!codec) return -1;
  m_codec = std::move(codec);
  return 0;
}

int ic2s_task::restart() {
  m_send_tries = 1;
  m_receive_tries = 1;
  set_current(ic2s_task_state::kInit);
  return 0;
}

int ic2s_task::encrypt() {
  const int r = prepare();
  if (r != 0) return r;
  // Taken only after prepare has agreed, so a refused exchange uses up no number.
  m_sequence = m_manager.next_sequence();
  if (m_codec && m_codec->encode(m_out, m_sequence) == 0) {
    const int scrambled = m_manager.scramble(m_out.data(), static_cast<int>(m_out.size()));
    if (scrambled <= 0 && dump_enabled(kIc2sTaskDumpCategory))
      dump_write(kIc2sTaskDumpCategory, "kelb::encrypt failed |");
  }
  m_send_stamp = now_ms();
  return 0;
}

int ic2s_task::send_step() {
  if (timed_out() == -1) {
    ++m_send_tries;
    return kStepTimedOut;
  }
  int n = 0;
  // With nothing to send, n stays 0 and matches the size, so the step counts as a complete send.
  if (!m_out.empty()) n = send_raw(m_out.data(), static_cast<int>(m_out.size()), m_address);
  if (n < 0) return kStepSendFailed;
  if (n < static_cast<int>(m_out.size())) {
    // Drops what was taken so the next pass resumes there: 10 of 20 bytes sent leaves the last 10.
    // A count of 0 keeps them all.
    m_out.erase(m_out.begin(), m_out.begin() + n);
    return kStepStay;
  }
  const int r = after_send();
  if (r != 0) {
    ++m_send_tries;
    return r;
  }
  m_send_tries = 1;
  m_send_stamp = now_ms();
  return kStepOk;
}

int ic2s_task::receive_step() {
  if (timed_out() == -1) {
    ++m_receive_tries;
    return kStepTimedOut;
  }
  if (m_manager.take_reply(m_reply_key, m_in) == -1) return kStepStay;
  const int r = on_reply();
  if (r != 0) {
    // The rejected reply has already left the inbox, so another try needs a new message.
    ++m_receive_tries;
    return r;
  }
  m_receive_tries = 1;
  return kStepOk;
}
