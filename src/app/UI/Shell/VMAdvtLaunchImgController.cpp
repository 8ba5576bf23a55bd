#include "app/UI/Shell/VMAdvtLaunchImgController.h"

#include "platform/RunLoop.h"

namespace pf = platform::foundation;

void VMAdvtLaunchImgController::setFinishInvocation(FinishAction action, pf::Dictionary options) {
  m_action = std::move(action);
  m_options = std::move(options);
}

void VMAdvtLaunchImgController::appBeginLaunch() {}

void VMAdvtLaunchImgController::appLaunchFinished() {
  std::weak_ptr<VMAdvtLaunchImgController> weak = weak_from_this();
  platform::runloop::RunLoop::main().perform_next_pass([weak] {
    if (auto self = weak.lock()) self->finish(self->m_options);
  });
}

void VMAdvtLaunchImgController::tapAdvt() { finish(pf::Dictionary{{"clickAdvt", pf::Value("YES")}}); }

void VMAdvtLaunchImgController::finish(const pf::Dictionary& options) {
  if (m_finished) return;
  m_finished = true;
  if (auto action = std::move(m_action)) action(options);
}
