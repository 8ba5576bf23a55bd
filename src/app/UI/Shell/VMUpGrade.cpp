/*
 * Runs one upgrade check as a chain of steps on the main run loop: wait for the launch ad, send
 * the request, apply the answer, show the alert, handle its button. Each deferred step holds only
 * a weak pointer, so a pending check ends quietly once its checker is gone. The address and the
 * forced state stored while applying an answer are what the button handler later reads, so they
 * must be set before the alert appears.
 */
#include "app/UI/Shell/VMUpGrade.h"

#include <mutex>

#include "app/UI/Shell/VMAppDelegate.h"
#include "app/UI/Shell/VMVelPrompt.h"
#include "app/Utility/VMLog.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"

namespace prl = platform::runloop;

namespace {

std::mutex g_up_grade_mutex;
std::shared_ptr<VMUpGrade> g_up_grade_shared; // guarded by g_up_grade_mutex

VMUpGrade::Services defaultServices() {
  VMUpGrade::Services s;
  // Without an application delegate the ad counts as finished, so the check does not wait.
  s.isLaunchAdvtFinished = [] {
    auto delegate = VMAppDelegate::defaultAppDelegate();
    return !delegate || delegate->isLaunchAdvtFinished();
  };
  s.request = [](VmpWebApiPort::Completion done) { VMUpGradeDistribute::asynSendRequest(std::move(done)); };
  s.openURL = [](const std::string& url) { platform::foundation::Application::shared().open_url(url); };
  return s;
}

} // namespace

std::shared_ptr<VMUpGrade> VMUpGrade::sharedInstance() {
  std::lock_guard lock(g_up_grade_mutex);
  if (!g_up_grade_shared) g_up_grade_shared = std::make_shared<VMUpGrade>(defaultServices());
  return g_up_grade_shared;
}

void VMUpGrade::releaseInstance() {
  std::lock_guard lock(g_up_grade_mutex);
  // Holders of the old instance keep it alive; the next sharedInstance() builds a new one, without
  // the old onResult or about view.
  g_up_grade_shared.reset();
}

VMUpGrade::VMUpGrade(Services services) : m_services(std::move(services)) {}

void VMUpGrade::checkUpgrade() {
  // Latches only if the about view is alive at this moment, and stays set for later checks.
  if (!m_checkInAboutView.expired()) m_inAbout = true;
  waitForLaunchAd(kLaunchWaits);
}

void VMUpGrade::waitForLaunchAd(int waitsLeft) {
  // With 40 waits of 0.5 s the request leaves after about 20 s at the latest; an empty
  // isLaunchAdvtFinished also waits that long.
  if (waitsLeft <= 0 || (m_services.isLaunchAdvtFinished && m_services.isLaunchAdvtFinished())) {
    sendRequest();
    return;
  }
  std::weak_ptr<VMUpGrade> weak = weak_from_this();
  m_waitTimer = prl::Timer::scheduled_seconds(kLaunchWaitStep, prl::Repeat::kOnce, [weak, waitsLeft](prl::Timer&) {
    if (auto self = weak.lock()) self->waitForLaunchAd(waitsLeft - 1);
  });
}

void VMUpGrade::sendRequest() {
  if (!m_services.request) return;
  std::weak_ptr<VMUpGrade> weak = weak_from_this();
  m_services.request([weak](const VmpApiResult& result) {
    std::optional<VMUpGradeEntity> answer;
    if (result.returnType == 0 && result.returnObj.if_dictionary()) {
      answer = VMUpGradeEntity::fromDictionary(result.returnObj);
    }
    // m_inAbout is read inside the main-queue block, not on the completion's own queue.
    prl::RunLoop::main().enqueue([weak, answer] {
      auto self = weak.lock();
      if (!self) return;
      prl::RunLoop::main().perform_after(platform::seconds(self->m_inAbout ? 0.0 : kApplyDelay), self.get(), [weak, answer] {
        if (auto again = weak.lock()) again->reloadData(answer);
      });
    });
  });
}

void VMUpGrade::reloadData(const std::optional<VMUpGradeEntity>& answer) {
  if (m_inAbout) VMVelPrompt::sharedInstance()->hidePromptWithType(0);
  const std::string flag = answer ? answer->flag.value_or("") : "";
  const bool upgrade = flag == "prompt" || flag == "force";
  if (upgrade) m_isForceUpgrade = flag == "force";
  m_haveNewVer = upgrade;
  if (onResult) onResult(upgrade);
  // An offer without a version has already been reported as new through onResult, but raises no
  // alert.
  if (!upgrade || !answer->version) return;
  const auto decision = VmpUpgradePrompt::evaluate(answer, m_inAbout);
  m_upgradeUrl = decision.url;
  if (decision.show) showAlert(decision);
}

void VMUpGrade::showAlert(const VmpUpgradePrompt::Decision& decision) {
  const std::string info = decision.info.empty() ? kDefaultInfo : decision.info;
  // Throws std::bad_weak_ptr unless a shared_ptr owns the checker.
  auto self = shared_from_this();
  m_alert = VMAlertView::create("新版本" + decision.version, info, self, kUpgradeButton,
                                decision.forced ? std::nullopt : std::optional<std::string>(kLaterButton),
                                platform::ui::Size{1024, 768}, 0);
  m_alert->set_tag(kAlertTag);
  m_alert->show();
}

void VMUpGrade::alertView(VMAlertView& alert, std::int64_t index) {
  if (m_upgradeUrl.empty()) {
    VMLog("upgrade fail!");
    return;
  }
  // Matches by title, since a forced alert has no later button. A forced alert stays up after the
  // address is opened.
  if (alert.buttonTitleAtIndex(index) == std::optional<std::string>(kUpgradeButton)) {
    if (m_services.openURL) m_services.openURL(m_upgradeUrl);
    if (!m_isForceUpgrade) alert.hideAlertAction();
    return;
  }
  alert.hideAlertAction();
}
