/*
 * Carries one comment from the score panel to the server and turns the reply into a closed panel,
 * a login alert or an error prompt. submitComment checks the login and sends; onCommentCompleted
 * sorts the reply; publishSucess and userToLoginAgain each schedule delayToDismiss. Callbacks hold
 * the object weakly, so it must be owned by a shared_ptr before submitComment is called, and
 * replies that come after its end are dropped.
 */
#include "app/UI/Media/VmpViewControllerSubmitter.h"

#include "app/UI/Media/VMViewControllerScore.h"
#include "app/UI/Media/VmpMediaPageNetworkUtility.h"
#include "app/UI/Media/VMMediaPageHooks.h"
#include "app/Utility/VMLoginUtility.h"
#include "app/Utility/VMUtility_UDID.h"
#include "app/Utility/UI/VmpUtility_FindTopController.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <chrono>

namespace pf = platform::foundation;

namespace {

constexpr const char* kScoreSucceeded = "ScoreOperationSucceedNotification";
constexpr const char* kToLoginAgain = "UserToLoginAgain";

// Turns fractional seconds into the run loop's unit: 2.0 becomes 2,000,000,000 ns.
std::chrono::nanoseconds seconds(double s) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

} // namespace

// Delayed dismissals are registered under this address, so they must be withdrawn before it can be
// reused.
VmpViewControllerSubmitter::~VmpViewControllerSubmitter() { platform::runloop::RunLoop::main().cancel_performs(this); }

std::string VmpViewControllerSubmitter::text() const {
  // Read from the panel at each call and not kept here; empty once the panel's controller is gone.
  auto host = hostViewController.lock();
  return host ? host->uiCreater()->commentText() : std::string();
}

void VmpViewControllerSubmitter::submitComment() {
  if (auto host = hostViewController.lock()) host->uiCreater()->textViewResignFirstResponder();
  auto login = VMLoginUtility::getLoginInfo();
  // Missing login info and a logged-out state are handled alike, before a prompt is shown or a
  // request is sent.
  if (!login || !login->isloginState) {
    showLoginOutOfDataAlert();
    return;
  }
  // Stays up during the request; onCommentCompleted hides the same prompt number first, whatever
  // the result.
  VMMediaPageHooks::shared().showPrompt(0, nullptr);
  std::weak_ptr<VmpViewControllerSubmitter> weak = shared_from_this();
  VmpMediaPageNetworkUtility::sharedInstance().comment(
      m_mediaId, login->userid.value_or(""), login->sso_token.value_or(""), text(), VMUtility_UDID::udid(),
      [weak](const VMDisToUIDelegateEntity& result) {
        if (auto self = weak.lock()) self->onCommentCompleted(result);
      },
      m_type == 0);
}

void VmpViewControllerSubmitter::onCommentCompleted(const VMDisToUIDelegateEntity& result) {
  auto& hooks = VMMediaPageHooks::shared();
  hooks.hidePrompt(0);
  // Tested before returnObj, so an expired login leads to the alert even if the reply also carries
  // an object.
  if (result.errorCode == 401) {
    showLoginOutOfDataAlert();
  } else if (result.returnObj) {
    publishSucess(result);
  } else {
    // Prompt 3 is used when the network is available, prompt 2 when it is not.
    hooks.showPrompt(hooks.isNetAvailable() ? 3 : 2, nullptr);
  }
}

void VmpViewControllerSubmitter::publishSucess(const VMDisToUIDelegateEntity&) {
  pf::Dictionary object;
  object["comment"] = text();
  // Posted while the panel is still open, since text() reads the comment from it.
  VmpAppStores::center().post(kScoreSucceeded, pf::Value(std::move(object)));
  VMMediaPageHooks::shared().showPrompt(23, nullptr);
  std::weak_ptr<VmpViewControllerSubmitter> weak = shared_from_this();
  platform::runloop::RunLoop::main().perform_after(seconds(kSuccessDismissDelay), this, [weak] {
    if (auto self = weak.lock()) self->delayToDismiss();
  });
}

void VmpViewControllerSubmitter::showLoginOutOfDataAlert() {
  std::weak_ptr<VmpViewControllerSubmitter> weak = shared_from_this();
  // "取消" leaves the panel open with its text. The platform's alert is used
  // directly: the application has two alert classes of one name
  // (app/Utility and app/UI/Widgets), and a binary that links both mixes them.
  using pui = platform::ui::AlertController;
  m_alert = pui::make(kAlertTitle, kAlertMessage, pui::Style::kAlert);
  m_alert->add_action(kCancel, pui::ActionStyle::kCancel, [] {});
  // The alert is held by m_alert and holds this action, so a strong pointer here would form a
  // cycle.
  m_alert->add_action(kLoginAgain, pui::ActionStyle::kDefault, [weak] {
    if (auto self = weak.lock()) self->userToLoginAgain();
  });
  if (auto top = VmpUtility_FindTopController::getAppTopViewController()) top->present(m_alert, true);
}

void VmpViewControllerSubmitter::userToLoginAgain() {
  auto login = VMLoginUtility::getLoginInfo();
  // Login state is read again because it may have changed while the alert was open; the
  // notification goes out either way.
  if (login && login->isloginState) VMLoginUtility::quitLogin();
  VmpAppStores::center().post(kToLoginAgain);
  std::weak_ptr<VmpViewControllerSubmitter> weak = shared_from_this();
  platform::runloop::RunLoop::main().perform_after(seconds(kReloginDismissDelay), this, [weak] {
    if (auto self = weak.lock()) self->delayToDismiss();
  });
}

void VmpViewControllerSubmitter::delayToDismiss() {
  if (auto host = hostViewController.lock()) host->uiCreater()->hideUserCenterView();
}
