/*
 * Drives an Application by hand and checks what its delegate and notification center receive. A
 * manual clock stands in for time, and the test's own thread serves as the main queue, so nothing
 * happens until a test advances the clock or runs the loop. The delegate turns its calls into
 * strings, and the fixture collects the names of posted notifications. Tests compare these lists
 * after each step.
 */
#include "platform/Application.h"

#include "platform/ManualClock.h"
#include "platform/PlatformLog.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

namespace platform::foundation {
namespace {

class RecordingDelegate : public ApplicationDelegate {
public:
  std::vector<std::string> calls;
  void will_resign_active() override { calls.push_back("will_resign_active"); }
  void did_enter_background() override { calls.push_back("did_enter_background"); }
  void will_enter_foreground() override { calls.push_back("will_enter_foreground"); }
  void did_become_active() override { calls.push_back("did_become_active"); }
  void will_terminate() override { calls.push_back("will_terminate"); }
  void did_register_for_remote_notifications(const Data& token) override {
    calls.push_back("token:" + std::string(token.begin(), token.end()));
  }
  void did_fail_to_register_for_remote_notifications(const std::string& error) override {
    calls.push_back("register failed:" + error);
  }
  void did_receive_remote_notification(const Dictionary& payload) override {
    calls.push_back("remote:" + payload.at("msg").to_string());
  }
  void did_receive_local_notification(const LocalNotification& n) override { calls.push_back("local:" + n.alert_body); }
};

// The members depend on their order: the clock is installed before the application is built, and
// the observation, declared last, is destroyed before the list its callback writes to.
class ApplicationTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The main run loop is shared by the whole process. It is bound to this thread so that queued
    // blocks run here, then drained so that blocks left by an earlier test do not reach this one.
    runloop::RunLoop::main().bind_to_current_thread();
    runloop::RunLoop::main().run_until_idle();
    m_app.set_delegate(m_delegate);
    // The empty name subscribes to every notification on this center.
    m_token = m_center->observe("", [&](const Notification& n) { m_posted.push_back(n.name); });
  }
  // Empties the list as it returns it, so each check sees only the calls made since the previous
  // one.
  std::vector<std::string> take_calls() { return std::exchange(m_delegate->calls, {}); }

  std::shared_ptr<ManualClock> m_clock = std::make_shared<ManualClock>();
  ScopedClock m_scoped{m_clock};
  std::shared_ptr<NotificationCenter> m_center = NotificationCenter::create();
  Application m_app{m_center};
  // The application keeps only a weak pointer, so the fixture has to own the delegate.
  std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
  std::vector<std::string> m_posted;
  Observation m_token;
};

// No run loop is needed here, since state changes call the delegate and post before they return.
// The second enter_background() must add nothing to either list.
TEST_F(ApplicationTest, StateChangesCallTheDelegateThenPostInThePlatformsOrder) {
  EXPECT_EQ(m_app.state(), ApplicationState::kActive);
  m_app.enter_background();
  EXPECT_EQ(m_app.state(), ApplicationState::kBackground);
  m_app.enter_background(); // already there: nothing
  m_app.enter_foreground();
  EXPECT_EQ(m_app.state(), ApplicationState::kActive);
  m_app.terminate();
  EXPECT_EQ(take_calls(), (std::vector<std::string>{"will_resign_active", "did_enter_background",
                                                    "will_enter_foreground", "did_become_active", "will_terminate"}));
  EXPECT_EQ(m_posted, (std::vector<std::string>{
                          Application::kWillResignActiveNotification, Application::kDidEnterBackgroundNotification,
                          Application::kWillEnterForegroundNotification, Application::kDidBecomeActiveNotification,
                          Application::kWillTerminateNotification}));
}

TEST_F(ApplicationTest, LocalNotificationsFireAtTheirDateOnTheMainQueue) {
  std::vector<std::string> log;
  ScopedLogSink sink([&](std::string_view line) { log.emplace_back(line); });
  ScopedDiagnostics diagnostics; // the device's notices are diagnostic lines
  const Date now = m_clock->wall_now();
  LocalNotification soon;
  soon.fire_date = now.adding(60);
  soon.alert_body = "first";
  soon.user_info = {{"count", ""}};
  // Copies are fine here, as each gets its own id when it is scheduled.
  LocalNotification later = soon;
  later.fire_date = now.adding(600);
  later.alert_body = "cancelled";
  LocalNotification repeating = soon;
  repeating.fire_date = now.adding(100);
  repeating.alert_body = "daily";
  repeating.repeat_interval = 86400;
  m_app.schedule_local_notification(soon);
  const auto later_id = m_app.schedule_local_notification(later);
  m_app.schedule_local_notification(repeating);
  EXPECT_EQ(m_app.scheduled_local_notifications().size(), 3u);

  // One second short of the 60 s date nothing may fire; the next second reaches it exactly.
  // Advancing the clock also runs the work that falls due on the main queue, so the loop is not
  // run separately.
  m_clock->advance(seconds(59));
  EXPECT_TRUE(take_calls().empty());
  m_clock->advance(seconds(1));
  EXPECT_EQ(take_calls(), (std::vector<std::string>{"local:first"})); // active: straight to the delegate

  // Cancelled at 60 s, well before its date of 600 s, which the next advance passes.
  m_app.cancel_local_notification(later_id);
  m_app.enter_background();
  // Throws away the two calls made by entering the background.
  take_calls();
  // Moves the time from 60 s to 1060 s, past the repeating notification's date of 100 s. Its next
  // date is a day later, so it fires once.
  m_clock->advance(seconds(1000));
  EXPECT_TRUE(take_calls().empty()); // in the background: shown, not delivered
  auto shown = m_app.delivered_local_notifications();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].alert_body, "daily");
  EXPECT_NE(std::find(log.begin(), log.end(), "local notification shown: daily"), log.end());
  // The repeating one is scheduled again a day later; the cancelled one is gone.
  auto left = m_app.scheduled_local_notifications();
  ASSERT_EQ(left.size(), 1u);
  // The day is added to the planned 100 s, not to the 1060 s the clock shows now.
  EXPECT_EQ(left[0].fire_date, now.adding(100 + 86400));

  m_app.open_local_notification(shown[0].id);
  // Opening only queues the delegate call, and no clock step follows to run it.
  runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(take_calls(), (std::vector<std::string>{"local:daily"}));
  EXPECT_TRUE(m_app.delivered_local_notifications().empty());
}

TEST_F(ApplicationTest, BackgroundTasksExpireAfterTheAllowanceUnlessEnded) {
  int expired_a = 0, expired_b = 0;
  const auto a = m_app.begin_background_task([&] { ++expired_a; });
  const auto b = m_app.begin_background_task([&] { ++expired_b; });
  EXPECT_NE(a, Application::kInvalidBackgroundTask);
  EXPECT_NE(a, b);
  m_app.enter_background();
  // Ended while already in the background, so only the first task is still open at expiry.
  m_app.end_background_task(b);
  m_clock->advance(seconds(100));
  // 180 s allowed minus 100 s used.
  EXPECT_DOUBLE_EQ(m_app.background_time_remaining(), 80.0);
  // Reaches 180 s exactly, which is enough for the expiry to run.
  m_clock->advance(seconds(80));
  EXPECT_EQ(expired_a, 1);
  EXPECT_EQ(expired_b, 0);
  // Coming back before the allowance ends cancels the expiry.
  m_app.enter_foreground();
  m_app.enter_background();
  // This stay lasts 100 s of its 180 s. The later 500 s carry the clock past the old deadline, and
  // the first task was never ended, so only the changed generation keeps its handler from running
  // again.
  m_clock->advance(seconds(100));
  m_app.enter_foreground();
  m_clock->advance(seconds(500));
  EXPECT_EQ(expired_a, 1);
}

TEST_F(ApplicationTest, RemoteRegistrationBadgeAndUrls) {
  m_app.register_for_remote_notifications();
  runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(take_calls(), (std::vector<std::string>{"register failed:remote notifications are not available"}));
  // This registrar answers before the registration call returns, yet the delegate hears of it only
  // when the loop runs. The token was queued before the push and so arrives first.
  m_app.set_remote_registrar([](Application::RegistrationResult done) { done(Data{'t', 'o', 'k'}, ""); });
  m_app.register_for_remote_notifications();
  m_app.receive_remote_notification({{"msg", "hello"}});
  runloop::RunLoop::main().run_until_idle();
  EXPECT_EQ(take_calls(), (std::vector<std::string>{"token:tok", "remote:hello"}));

  m_app.set_badge_number(3);
  m_app.set_badge_number(m_app.badge_number() + 1);
  EXPECT_EQ(m_app.badge_number(), 4);
  // Negative numbers are stored as 0.
  m_app.set_badge_number(-2);
  EXPECT_EQ(m_app.badge_number(), 0);

  std::vector<std::string> log;
  ScopedLogSink sink([&](std::string_view line) { log.emplace_back(line); });
  ScopedDiagnostics diagnostics; // the device's notices are diagnostic lines
  EXPECT_TRUE(m_app.open_url("https://example.invalid/review?id=1"));
  // Refused for want of a colon, so it is missing from opened_urls() below. Its log line comes
  // after that of the first URL, which is why the check looks at the front.
  EXPECT_FALSE(m_app.open_url("no scheme"));
  EXPECT_EQ(m_app.opened_urls(), (std::vector<std::string>{"https://example.invalid/review?id=1"}));
  EXPECT_EQ(log.front(), "open URL: https://example.invalid/review?id=1");
}

} // namespace
} // namespace platform::foundation
