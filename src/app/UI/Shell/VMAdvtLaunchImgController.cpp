/*
 * Runs the launch-ad screen and turns its end into one call of the finish action. The finish
 * action and the touch check have to be set before appBeginLaunch(), which creates the screen and
 * hands the check to it; the screen reports back through firstLaunchImgAdvtShowFinished(). The
 * object must be owned by a shared_ptr, as it gives out weak references to itself.
 */
#include "app/UI/Shell/VMAdvtLaunchImgController.h"

#include "platform/RunLoop.h"

namespace pf = platform::foundation;

void VMAdvtLaunchImgController::setFinishInvocation(FinishAction action, pf::Dictionary options) {
  m_action = std::move(action);
  m_options = std::move(options);
}

void VMAdvtLaunchImgController::appBeginLaunch() {
  m_firstLaunchImgViewCtrl = VMFirstLaunchImgViewController::init();
  m_firstLaunchImgViewCtrl->setDelegate(weak_from_this());
  m_firstLaunchImgViewCtrl->setCanTouch(m_canTouch);
  m_firstLaunchImgViewCtrl->appBeginLaunch();
}

void VMAdvtLaunchImgController::appLaunchFinished() {
  // Keep the screen alive through its own call into this driver.
  if (auto screen = m_firstLaunchImgViewCtrl) screen->appLaunchFinished();
}

void VMAdvtLaunchImgController::firstLaunchImgAdvtShowFinished(bool clicked) {
  // Moving the pointer out makes firstLaunchImgViewCtrl() null from here on and lets a second
  // report skip the removal.
  if (auto screen = std::move(m_firstLaunchImgViewCtrl)) {
    // A screen that never showed its ad is not what the pages cross-fade
    // from: it leaves at once.
    auto root = screen->parent();
    if (root && !root->children().empty() && root->children().front() != screen) {
      screen->will_move_to_parent(nullptr);
      screen->view()->remove_from_superview();
      screen->remove_from_parent();
    }
  }
  if (clicked) {
    runFinishAction(pf::Dictionary{{"clickAdvt", pf::Value("YES")}});
    return;
  }
  std::weak_ptr<VMAdvtLaunchImgController> weak = weak_from_this();
  platform::runloop::RunLoop::main().perform_next_pass([weak] {
    if (auto self = weak.lock()) self->runFinishAction(self->m_options);
  });
}

void VMAdvtLaunchImgController::runFinishAction(const pf::Dictionary& options) {
  // If a click arrives before the deferred pass, the click runs the action and the pass stops
  // here.
  if (m_launchFinished) return;
  m_launchFinished = true;
  if (auto action = std::move(m_action)) action(options);
}
