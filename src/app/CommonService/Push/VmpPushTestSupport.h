#pragma once
// Test support for the push services: a fresh context with a database
// (bookings), the local time zone fixed to UTC, the platform application
// reset (foreground, badge 0, no local notifications), the shared push
// facade dropped, the push host pointed at a test name, HTTP requests kept
// instead of started, and statistics reports captured.

#include "app/CommonService/Database/VmpDBServiceLive.h"
#include "app/CommonService/Database/VmpDbTestSupport.h"
#include "app/CommonService/Push/VmpPushServicePad.h"
#include "app/CommonService/VmpReportInterface.h"
#include "app/Utility/VmpFixedBodyTestSupport.h"
#include "foundation/VmSettings.h"
#include "platform/Application.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace vmp_test {

inline void resetApplication() {
  auto& app = platform::foundation::Application::shared();
  if (app.state() != platform::foundation::ApplicationState::kActive) app.enter_foreground();
  app.set_badge_number(0);
  app.cancel_all_local_notifications();
  while (!app.delivered_local_notifications().empty()) app.open_local_notification(app.delivered_local_notifications().front().id);
}

class PushTest : public DbTest {
protected:
  PushTest() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    VM::settings_set("push_host", "push.test:8090");
    VM::settings_set("app_stat_host", "stats.test");
    resetApplication();
    VmpPushServicePad::releaseInstance();
    VmpDBServiceLive::releaseInstance();
    VmpReportInterface::releaseInstance();
    VmpReportInterface::sharedInstance()->setHttpSender(
        [this](const std::string& url, VmpReportInterface::HttpKind) { m_reports.push_back(url); });
    // Bookings are listed once the stored ones are loaded, as at start-up.
    VmpDBServiceLive::shareInstance()->loadAllLiveOrders();
    settle();
  }
  ~PushTest() override {
    pump();
    resetApplication();
    VmpPushServicePad::releaseInstance();
    VmpDBServiceLive::releaseInstance();
    VmpReportInterface::releaseInstance();
    VM::settings_reset();
  }
  // Advances the wall clock to `hh:mm` of the clock's first day (UTC).
  void at(int hour, int minute = 0) {
    const double target = 1420070400.0 + hour * 3600.0 + minute * 60.0;
    const double now = m_clock->wall_now().seconds_since_1970;
    if (target > now) m_clock->advance_seconds(target - now);
    pump();
  }
  // Keeps every request a service starts.
  VmpPushRequestStarter keeper() {
    return [this](const std::shared_ptr<VmpHttpRequest>& r) { m_requests.push_back(r); };
  }
  static void answer(VmpHttpRequestDelegate& d, const std::shared_ptr<VmpHttpRequest>& r,
                     std::optional<std::string> body) {
    r->setReceiver(std::make_shared<FixedBody>(std::move(body)));
    d.requestFinished(r);
  }
  static std::vector<platform::foundation::LocalNotification> scheduled() {
    return platform::foundation::Application::shared().scheduled_local_notifications();
  }

  std::vector<std::shared_ptr<VmpHttpRequest>> m_requests;
  std::vector<std::string> m_reports;
};

} // namespace vmp_test
