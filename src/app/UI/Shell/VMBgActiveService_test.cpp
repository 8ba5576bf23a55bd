/*
 * Drives the service through real background and foreground changes and a clock moved by hand,
 * then checks whether track and timer survive and how often the ending was announced. The fixture
 * supplies review status, battery and download state through callbacks that read its own fields,
 * so a test changes a decision by assigning a field before the next tick. m_ended counts the
 * ending notifications.
 */
#include "app/UI/Shell/VMBgActiveService.h"

#include "app/UI/Shell/VMShellTestSupport.h"
#include "app/Utility/VmpAppStores.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/media/AudioSession.h"

#include <fstream>

namespace pf = platform::foundation;

namespace {

class BgActiveTest : public ShellTest {
protected:
  // The application is brought to the front and the old instance dropped before a new one is made,
  // so no state of an earlier test reaches this one. The sources go in last, on the new instance.
  BgActiveTest() {
    if (pf::Application::shared().state() != pf::ApplicationState::kActive) pf::Application::shared().enter_foreground();
    VmpAppStores::defaults().remove(VMBgActiveService::kDownloadInBackSwitch);
    // A resource folder holding the keep-alive track.
    pf::Bundle::main().set_resource_path(m_home.path());
    std::ofstream(m_home.file("bk_music.mp3")) << "ID3";
    VMBgActiveService::releaseInstance();
    m_service = VMBgActiveService::sharedInstance();
    m_service->setSources({[this] { return m_audit; }, [this] { return m_battery; }, [this] { return m_downloading; }});
  }
  // Returning to the front first lets the service stop its track and timer while the instance and
  // the resource folder still exist.
  ~BgActiveTest() override {
    if (pf::Application::shared().state() != pf::ApplicationState::kActive) pf::Application::shared().enter_foreground();
    pump();
    VMBgActiveService::releaseInstance();
    pf::Bundle::main().set_resource_path({});
  }
  void background() {
    pf::Application::shared().enter_background();
    pump();
  }
  void foreground() {
    pf::Application::shared().enter_foreground();
    pump();
  }
  // Advances in whole minutes, as the check timer runs.
  void minutes(int n) {
    advance(60.0 * n);
    pump();
  }
  // Needs both halves: the open flag alone would miss a period whose checks had stopped.
  bool alive() const { return m_service->backServerOpen() && m_service->checkTimerRunning(); }

  std::shared_ptr<VMBgActiveService> m_service;
  bool m_audit = false;
  float m_battery = 0.5f;
  bool m_downloading = true;
  int m_ended = 0;
  pf::Observation m_token = pf::NotificationCenter::default_center().observe(
      VMBgActiveService::kAppWillInactiveNotification, [this](const pf::Notification&) { ++m_ended; });
};

// Five minutes stay within the always-kept period, so the ticks change nothing, and the return
// stops track and timer directly without appWillInactive, leaving the count at 0.
TEST_F(BgActiveTest, StartsWithTheBackgroundAndStopsWithTheForegroundSilently) {
  EXPECT_FALSE(alive());
  background();
  EXPECT_TRUE(alive());
  ASSERT_TRUE(m_service->soundBoard().mp3Player().has_value());
  EXPECT_TRUE(m_service->soundBoard().mp3Player()->playing);
  EXPECT_EQ(m_service->soundBoard().mp3Player()->numberOfLoops, -1);
  // The keep-alive track plays in the playback category, mixed with others.
  const auto& session = platform::media::AudioSession::shared();
  EXPECT_TRUE(session.is_active());
  EXPECT_EQ(session.category(), platform::media::AudioSession::kCategoryPlayback);
  EXPECT_EQ(session.category_options(), platform::media::AudioSession::kMixWithOthers);
  minutes(5);
  foreground();
  EXPECT_FALSE(m_service->backServerOpen());
  EXPECT_FALSE(m_service->checkTimerRunning());
  EXPECT_FALSE(m_service->soundBoard().mp3Player().has_value());
  EXPECT_EQ(m_ended, 0);
}

TEST_F(BgActiveTest, AfterTwentyMinutesTheChecksDecide) {
  struct Case {
    const char* what;
    std::optional<bool> backSwitch;
    float battery;
    bool downloading;
    bool keeps;
  };
  // Each row that ends breaks a single condition while the others hold, so a failure points to one
  // check. The 0.2 row pins the battery limit as inclusive.
  const Case cases[] = {
      {"download running, switch absent, battery 0.5", std::nullopt, 0.5f, true, true},
      {"switch on, battery exactly 0.2", true, 0.2f, true, true},
      {"battery not reported", std::nullopt, -1.0f, true, true},
      {"battery 0.15", std::nullopt, 0.15f, true, false},
      {"no running download", true, 1.0f, false, false},
      {"switch off", false, 1.0f, true, false},
  };
  for (const auto& c : cases) {
    m_ended = 0;
    if (c.backSwitch) {
      VmpAppStores::defaults().set(VMBgActiveService::kDownloadInBackSwitch, *c.backSwitch);
    } else {
      // Removes the key rather than storing true, because an absent switch is a case of its own
      // and an earlier row may have set it.
      VmpAppStores::defaults().remove(VMBgActiveService::kDownloadInBackSwitch);
    }
    m_battery = c.battery;
    m_downloading = c.downloading;
    background();
    minutes(19); // the first 1200 s are always kept, whatever the checks see
    EXPECT_TRUE(alive()) << c.what;
    EXPECT_EQ(m_ended, 0) << c.what;
    minutes(1); // the first check at 1200 s decides
    EXPECT_EQ(alive(), c.keeps) << c.what;
    EXPECT_EQ(m_ended, c.keeps ? 0 : 1) << c.what;
    if (c.keeps) {
      minutes(4); // still checked every minute
      EXPECT_TRUE(alive()) << c.what;
      // The tick at 25 minutes (19 + 1 + 4 + 1) finds no download and ends the period, showing
      // that passing the first decision is not final.
      m_downloading = false;
      minutes(1);
      EXPECT_FALSE(alive()) << c.what;
      EXPECT_EQ(m_ended, 1) << c.what;
    }
    minutes(3);
    EXPECT_LE(m_ended, 1) << c.what; // ended once, no timer left
    // Ends the row's period, so the next background() stamps a new start time and its 19 minutes
    // count from zero.
    foreground();
  }
}

// The interruption at 10 minutes ends the first period with one notification. The second lasts
// past 19 minutes despite the low battery, which is read only from 1200 s on, and the 20th tick
// brings the count to 2. Had the old start time been kept, 29 minutes would have passed by the
// first check.
TEST_F(BgActiveTest, InterruptionEndsItAndTheNextBackgroundStartsANewPeriod) {
  background();
  minutes(10);
  m_service->soundBoard().audioPlayerBeginInterruption();
  EXPECT_FALSE(alive());
  EXPECT_EQ(m_ended, 1);
  foreground();
  m_battery = 0.1f; // would end it at once if the old period went on
  background();
  minutes(19);
  EXPECT_TRUE(alive());
  minutes(1);
  EXPECT_FALSE(alive());
  EXPECT_EQ(m_ended, 2);
}

// In review mode the entry goes straight to the ending, so the count is 1 though nothing was
// started. Without the track file there is no player, yet the flag and the timer run as usual.
TEST_F(BgActiveTest, ReviewModeKeepsNothingAndAMissingTrackPlaysNothing) {
  m_audit = true;
  background();
  EXPECT_FALSE(alive());
  EXPECT_EQ(m_ended, 1);
  foreground();

  m_audit = false;
  std::filesystem::remove(m_home.file("bk_music.mp3"));
  background();
  EXPECT_TRUE(m_service->backServerOpen()); // counts itself open
  EXPECT_FALSE(m_service->soundBoard().mp3Player().has_value());
  EXPECT_TRUE(m_service->checkTimerRunning());
}

} // namespace
