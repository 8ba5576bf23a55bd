/*
 * Turns the result of each step into a task's next state. The same state classes serve every task
 * type, so the branches ask the task for its type. A change creates a new state object for the
 * same task and returns kGoOn; kFinished and kFailed end the task without one.
 */
#include "kernel/natdetector/CVmNatStates.h"

#include <memory>

#include "kernel/natdetector/CVmNatTask.h"
#include "kernel/session/ic2s_task.h"

namespace NatDetector {
namespace {

bool sends(const ic2s_task& task) {
  return task.get_type() == CVmNatTask::kTypeRequest || task.get_type() == CVmNatTask::kTypeKeepAlive;
}

} // namespace

int CVmInitState::on_result(int result) {
  if (result != 0) return kFailed;
  if (!sends(task())) return kFinished;
  change_state(kSend, std::make_unique<CVmSendState>(task()));
  return kGoOn;
}

// A task that only waits finishes in init after this, since it has nothing to send.
int CVmWaitState::on_result(int /*result*/) {
  change_state(kInit, std::make_unique<CVmInitState>(task()));
  return kGoOn;
}

int CVmSendState::on_result(int result) {
  if (result != 0) return kFailed;
  if (task().get_type() == CVmNatTask::kTypeKeepAlive) {
    change_state(kWait, std::make_unique<CVmWaitState>(task(), CVmNatTask::kKeepAliveWaitMs));
  } else {
    change_state(kReceive, std::make_unique<CVmRecvState>(task()));
  }
  return kGoOn;
}

int CVmRecvState::on_result(int result) {
  // Retries end when the request's prepare() refuses another try and init fails.
  if (result == 0 || task().get_type() != CVmNatTask::kTypeRequest) return kFinished;
  change_state(kInit, std::make_unique<CVmInitState>(task()));
  return kGoOn;
}

} // namespace NatDetector
