/*
 * Creates the detector's tasks and supplies the steps in which they differ: preparation, time
 * limits and handling of a reply. The factory picks the task class and codec by type, then sets
 * address, codec and states before handing the task over. From there the state classes decide what
 * follows each step, using the results returned here. Time limits are measured from the task's
 * send stamp.
 */
#include "kernel/natdetector/CVmNatTask.h"

#include "foundation/VmClock.h"
#include "kernel/natdetector/CVmKeepAliveEncoder.h"
#include "kernel/natdetector/CVmNatDetectorDecoder.h"
#include "kernel/natdetector/CVmNatDetectorEncoder.h"
#include "kernel/natdetector/CVmNatDetectorReport.h"
#include "kernel/natdetector/CVmNatDetectorTaskManager.h"
#include "kernel/natdetector/CVmNatStates.h"

namespace NatDetector {

// The manager is also kept by reference, so it must outlive the task.
CVmNatTask::CVmNatTask(CVmNatDetectorTaskManager& manager, int key, int type)
    : ic2s_task(manager, key, type), m_detector(manager) {}

// Only init gets its state object now; the state changes create those for the other entries when
// they are reached.
int CVmNatTask::setup() {
  add_state_entry(ic2s_task_state::kInit, std::make_unique<CVmInitState>(*this));
  add_state_entry(ic2s_task_state::kWait);
  add_state_entry(ic2s_task_state::kSend);
  add_state_entry(ic2s_task_state::kReceive);
  set_current(ic2s_task_state::kInit);
  return 0;
}

int CVmNatTask::timed_out() { return now_ms() - send_stamp() > kBaseTimeoutMs ? -1 : 0; }

int CVmNatTask::send_raw(const uint8_t* bytes, int length, const sockaddr_in& address) {
  return m_detector.send(bytes, length, address);
}

// The base setup must come first, as it makes init current and the wait state then takes over. The
// first keep-alive therefore goes out after a wait, not at once.
int CVmKeepAliveTask::setup() {
  CVmNatTask::setup();
  install_state(ic2s_task_state::kWait, std::make_unique<CVmWaitState>(*this, kKeepAliveWaitMs));
  return 0;
}

int CVmKeepAliveTask::timed_out() { return now_ms() - send_stamp() > kKeepAliveWaitMs ? -1 : 0; }

int CVmDNSParseTask::prepare() { return detector().register_servers() == 0 ? 1 : 0; }

int CVmNatDetectorTask::prepare() {
  // The non-zero result makes init fail the task, which ends the loop of retries begun by the
  // receive state.
  if (send_tries() > kTries || receive_tries() > kTries) return 1;
  m_answer_timeout_ms = send_tries() * m_answer_timeout_ms + kTimeoutStepMs;
  return 0;
}

int CVmNatDetectorTask::timed_out() {
  return now_ms() - send_stamp() > m_answer_timeout_ms ? -1 : 0;
}

// A malformed answer returns before the report, so response times are recorded only for decoded
// answers. The 5 sends the request back to init.
int CVmNatDetectorTask::on_reply() {
  if (codec()->decode(in()) == -1) return 5;
  CVmNatDetectorReport::instance().report_response_time(static_cast<int>(now_ms() - send_stamp()),
                                                        get_address().sin_addr.s_addr);
  return 0;
}

int CVmDetectorWaitTask::setup() {
  CVmNatTask::setup();
  install_state(ic2s_task_state::kWait, std::make_unique<CVmWaitState>(*this, kCycleWaitMs));
  return 0;
}

CVmNatTaskFactory& CVmNatTaskFactory::instance() {
  static CVmNatTaskFactory factory;
  return factory;
}

// The caller owns the task. The two commands matter only for requests.
std::unique_ptr<CVmNatTask> CVmNatTaskFactory::create_task(CVmNatDetectorTaskManager& manager,
                                                           int type, int key,
                                                           const sockaddr_in& destination,
                                                           uint16_t request_command,
                                                           uint16_t answer_command) const {
  std::unique_ptr<CVmNatTask> task;
  auto codec = std::make_unique<ic2s_msg_codec>();
  switch (type) {
  case CVmNatTask::kTypeKeepAlive:
    task = std::make_unique<CVmKeepAliveTask>(manager, key);
    // No decoder is needed: after sending, a keep-alive goes back to waiting and never receives.
    codec->set_codecs(std::make_unique<CVmKeepAliveEncoder>(), nullptr);
    break;
  case CVmNatTask::kTypeLogout:
    task = std::make_unique<CVmLogoutTask>(manager, key);
    break;
  case CVmNatTask::kTypeDns:
    task = std::make_unique<CVmDNSParseTask>(manager, key);
    break;
  case CVmNatTask::kTypeRequest:
    task = std::make_unique<CVmNatDetectorTask>(manager, key);
    // The decoder takes a reference to the task, so the task has to exist before its codecs are
    // made.
    codec->set_codecs(std::make_unique<CVmNatDetectorEncoder>(request_command),
                      std::make_unique<CVmNatDetectorDecoder>(answer_command, *task,
                                                              manager.analyzer()));
    break;
  case CVmNatTask::kTypeWait:
    task = std::make_unique<CVmDetectorWaitTask>(manager, key);
    break;
  default:
    return nullptr;
  }
  task->set_address(destination);
  task->set_codec(std::move(codec));
  // setup() is virtual and therefore runs after construction; called from the base constructor it
  // would miss the overrides that install a wait state.
  task->setup();
  return task;
}

} // namespace NatDetector
