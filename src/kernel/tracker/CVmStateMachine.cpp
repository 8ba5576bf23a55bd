/*
 * Drives one location-server address through connecting, sending a request, collecting the reply,
 * closing and waiting. Each step runs the current state once, and the event it returns is combined
 * with the state's id to look up the next state. The states keep little of their own: buffers,
 * connector and result list live in the task. A failure also sets the next wait and swaps the
 * connector between UDP and TCP.
 */
#include "kernel/tracker/CVmStateMachine.h"

#include <cstdlib>

#include "foundation/VmClock.h"
#include "kernel/tracker/CVmTlrTask.h"

namespace {
constexpr size_t kReceiveChunk = 2048;
constexpr int kUdpResponseS = 10;
constexpr int kTcpResponseS = 20;
constexpr int kLongWaitS = 300;

int64_t state_machine_now_s() { return now_ms_absolute() / 1000; }
} // namespace

// With a timeout of 10 and entry at second 100, second 110 is still in time and 111 is not.
bool CVmStateBase::is_timed_out() const { return m_timeout < state_machine_now_s() - m_entered; }

int CVmStateConnect::step(CVmTlrTask& task) {
  // Without an address the machine stays in Connect until the task has one.
  if (task.ip() == 0) return kEventStay;
  if (task.connector().connect(task.ip(), task.port()) != 0) return kEventFailed;
  task.mark_connected();
  return kEventDone;
}

int CVmStateRequest::step(CVmTlrTask& task) {
  std::string& buffer = task.send_buffer();
  // A buffer that is not empty holds the unsent rest of a request, so it is built only once per
  // cycle.
  if (buffer.empty() && build_locator_request(buffer) != 0) {
    buffer.clear();
    locator_set_last_error(CVmTlrTask::kErrBuild);
    return kEventFailed;
  }
  const int sent = task.connector().send(buffer.data(), buffer.size());
  if (sent < 0) return is_timed_out() ? kEventFailed : kEventStay;
  if (static_cast<size_t>(sent) == buffer.size()) return kEventDone;
  buffer.erase(0, static_cast<size_t>(sent));
  if (!is_timed_out()) return kEventStay;
  locator_set_last_error(CVmTlrTask::kErrRequestTimeout);
  return kEventFailed;
}

int CVmStateResponse::step(CVmTlrTask& task) {
  char chunk[kReceiveChunk];
  bool receive_error = false;
  std::string& buffer = task.receive_buffer();
  for (;;) {
    const int got = task.connector().receive(chunk, sizeof chunk);
    if (got < 1) {
      receive_error = got < 0;
      break;
    }
    // Caps what a peer can make the buffer hold; the chunk that would exceed the limit is not
    // appended.
    if (buffer.size() + static_cast<size_t>(got) > CVmTlrTask::kMaxReplyBytes) {
      receive_error = true;
      break;
    }
    buffer.append(chunk, static_cast<size_t>(got));
  }
  int result = kEventStay;
  if (receive_error && is_timed_out()) result = kEventFailed;
  bool bad = false;
  // Completeness is checked before the timeout, so a whole reply is accepted even if it came late.
  if (task.is_message_complete(bad)) {
    if (decode_locator_reply(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size(), task.list()) == 0)
      return kEventList;
    locator_set_last_error(CVmTlrTask::kErrMalformed);
    return kEventFailed;
  }
  if (bad) {
    locator_set_last_error(CVmTlrTask::kErrMalformed);
    return kEventFailed;
  }
  if (is_timed_out()) {
    locator_set_last_error(CVmTlrTask::kErrResponseTimeout);
    return kEventFailed;
  }
  return result;
}

int CVmStateClose::step(CVmTlrTask& task) {
  task.connector().close();
  // Request builds a new message only when this buffer is empty, so leftovers from a failed send
  // must go.
  task.send_buffer().clear();
  task.receive_buffer().clear();
  return kEventDone;
}

int CVmStateWait::step(CVmTlrTask&) { return is_timed_out() ? kEventDone : kEventStay; }

CVmStateMachine::CVmStateMachine() : CVmStateBase(-1, 0) {
  // The order must match the state ids, because the ids index this array.
  m_states = {std::make_unique<CVmStateConnect>(), std::make_unique<CVmStateRequest>(),
              std::make_unique<CVmStateResponse>(), std::make_unique<CVmStateClose>(),
              std::make_unique<CVmStateWait>()};
  m_current = m_states[kConnect].get();
  build_table();
}

void CVmStateMachine::build_table() {
  // Events are multiples of 256 and ids run from 0 to 4, so each OR gives a distinct key: Response
  // with Stay is 2 | 768 = 770.
  m_transitions = {
      {kConnect | kEventDone, kRequest},   {kConnect | kEventFailed, kClose},
      {kConnect | kEventStay, kConnect},   {kRequest | kEventDone, kResponse},
      {kRequest | kEventFailed, kClose},   {kRequest | kEventStay, kRequest},
      {kResponse | kEventList, kClose},    {kResponse | kEventFailed, kClose},
      {kResponse | kEventStay, kResponse}, {kClose | kEventDone, kWait},
      {kWait | kEventStay, kWait},         {kWait | kEventDone, kConnect},
  };
}

int CVmStateMachine::step(CVmTlrTask& task) {
  const int event = m_current->step(task);
  const auto found = m_transitions.find(m_current->id() | event);
  if (found == m_transitions.end()) return kResultNoTransition;
  CVmStateBase* next = m_states[static_cast<size_t>(found->second)].get();
  // Staying in a state does not restart its timeout.
  if (next != m_current) next->enter(state_machine_now_s());
  m_current = next;

  if (event == kEventFailed) {
    ++m_try_count;
    task.report(m_try_count, true);
    int wait = 0;
    // Odd failures set no wait, so the other protocol is tried soon. The second failure gives 2 +
    // 8 plus 0 to 3, so 10 to 13 seconds, the fourth 20 to 23, and from the sixth on it is 300.
    if (m_try_count % 2 == 0) {
      const int l = m_try_count / 2;
      wait = l >= 3 ? kLongWaitS : (1 << l) + 8 * l + (std::rand() & 3);
    }
    m_states[kWait]->set_timeout(wait);
    if (task.connector().protocol() == CVmConnectorBase::kUdp) {
      task.use_connector(std::make_unique<CVmConnectorTcp>());
      m_states[kResponse]->set_timeout(kTcpResponseS);
    } else {
      task.use_connector(std::make_unique<CVmConnectorUdp>());
      m_states[kResponse]->set_timeout(kUdpResponseS);
    }
    return kResultRunning;
  }
  if (event == kEventList) {
    // Counts the successful attempt in the report without adding it to the failures.
    task.report(m_try_count + 1, false);
    return kResultList;
  }
  return kResultRunning;
}
