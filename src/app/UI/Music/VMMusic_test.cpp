// The music play control over a fake streamer, the player screen's times
// and progress, and the picture slider's geometry.

#include "app/UI/Music/VMLDSlider.h"
#include "app/UI/Music/VMMusicPlayControl.h"
#include "app/UI/Music/VMMusicPlayerViewController.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/CommonService/VmpMusicPlayListEntity.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "platform/NotificationCenter.h"

#include <string>
#include <vector>

namespace {

namespace pf = platform::foundation;

class FakeStreamer : public VMMusicStreamer {
public:
  explicit FakeStreamer(std::string u) : url(std::move(u)) {}
  void start() override { state = "playing"; }
  void pause() override { state = "paused"; }
  void resume() override { state = "playing"; ++resumes; }
  void stop() override { state = "stopped"; }
  void seek(double s) override { seeked = s; }
  bool isPlaying() const override { return state == "playing"; }
  bool isPaused() const override { return state == "paused"; }
  bool isWaiting() const override { return false; }
  bool isIdle() const override { return state == "idle"; }
  int errorCode() const override { return error; }
  double progress() const override { return 3; }
  double duration() const override { return 61.7; }
  void finish(int code) {
    state = "idle";
    error = code;
    if (on_state_changed) on_state_changed();
  }
  std::string url;
  std::string state = "new";
  int error = 0;
  int resumes = 0;
  double seeked = -1;
};

std::shared_ptr<VmpMusicItemEntity> song(const std::string& id, const std::string& purl, const std::string& mpurl = "",
                                         const std::string& length = "20") {
  auto s = std::make_shared<VmpMusicItemEntity>();
  s->videoid = id;
  s->vname = "song " + id;
  s->purl = purl;
  s->mpurl = mpurl;
  s->timelength = length;
  return s;
}

class MusicTest : public WidgetsTest {
protected:
  MusicTest() {
    VMMusicPlayControl::releaseDefaultService();
    m_savedFactory = VMMusicPlayControl::streamerFactory();
    VMMusicPlayControl::streamerFactory() = [this](const std::string& url) {
      auto s = std::make_shared<FakeStreamer>(url);
      m_streamers.push_back(s);
      return s;
    };
    VmpScreenServices::shared().request = [this](std::uint64_t key, std::optional<pf::Dictionary>,
                                                 std::optional<pf::Dictionary> other, VmpScreenServices::Completion done) {
      m_requests.push_back({key, other ? other->at("absoluteUrl").to_string() : ""});
      m_pending.push_back(std::move(done));
    };
    auto& center = pf::NotificationCenter::default_center();
    for (const char* name : {VMMusicPlayControl::kNextSong, VMMusicPlayControl::kStreamerFail, VMMusicPlayControl::kPayFail}) {
      m_observations.push_back(center.observe(name, [this, name](const pf::Notification& n) {
        m_posted.push_back(std::string(name) + ":" + n.object.to_string());
      }));
    }
    m_control = VMMusicPlayControl::defaultService();
    m_list = std::make_shared<VMMusicPlayControl::Songs>(
        VMMusicPlayControl::Songs{song("a", "http://x/a.mp3"), song("b", "http://x/b.mp3"), song("c", "", "http://list/c")});
    m_control->setMusicList(m_list);
  }
  ~MusicTest() override {
    VMMusicPlayControl::releaseDefaultService();
    VMMusicPlayControl::streamerFactory() = m_savedFactory;
    VmpScreenServices::reset();
  }
  FakeStreamer& last() { return *m_streamers.back(); }

  VMMusicPlayControl::StreamerFactory m_savedFactory;
  std::vector<std::shared_ptr<FakeStreamer>> m_streamers;
  std::vector<std::pair<std::uint64_t, std::string>> m_requests;
  std::vector<VmpScreenServices::Completion> m_pending;
  std::vector<std::string> m_posted;
  std::vector<pf::Observation> m_observations;
  std::shared_ptr<VMMusicPlayControl> m_control;
  std::shared_ptr<VMMusicPlayControl::Songs> m_list;
};

TEST_F(MusicTest, PlayWithIndexClampsAndDoesNotRestartTheCurrentSong) {
  for (const auto& [index, expected] : std::vector<std::pair<std::int64_t, std::int64_t>>{{-5, 0}, {3, 0}, {1, 1}}) {
    VMMusicPlayControl::releaseDefaultService();
    auto control = VMMusicPlayControl::defaultService();
    control->setMusicList(m_list);
    control->PlayWithIndex(index);
    EXPECT_EQ(control->CurrPlaySongIndex(), expected) << index;
  }
  m_control = VMMusicPlayControl::defaultService();
  const auto made = m_streamers.size();
  m_control->PlayWithIndex(1); // playing: nothing
  EXPECT_EQ(m_streamers.size(), made);
  m_control->Pause();
  EXPECT_EQ(last().state, "paused");
  m_control->PlayWithIndex(1); // paused: resumes the same stream
  EXPECT_EQ(m_streamers.size(), made);
  EXPECT_EQ(last().resumes, 1);
}

TEST_F(MusicTest, NextAndPreviousWrapAndTheEndOfASongMovesOn) {
  m_control->PlayWithIndex(1);
  m_control->Next(); // to the play-list song
  EXPECT_EQ(m_control->CurrPlaySongIndex(), 2);
  ASSERT_EQ(m_requests.size(), 1u);
  EXPECT_EQ(m_requests[0], (std::pair<std::uint64_t, std::string>{100, "http://list/c"}));
  m_control->Next();
  EXPECT_EQ(m_control->CurrPlaySongIndex(), 0);
  EXPECT_EQ(last().url, "http://x/a.mp3");
  m_control->Previous();
  EXPECT_EQ(m_control->CurrPlaySongIndex(), 2);
  m_control->Previous();
  m_control->Previous();
  EXPECT_EQ(m_control->CurrPlaySongIndex(), 0);
  last().finish(0);
  pump();
  EXPECT_EQ(m_control->CurrPlaySongIndex(), 1);
  EXPECT_EQ(last().url, "http://x/b.mp3");
  last().finish(2); // a failed stream does not move on
  pump();
  EXPECT_EQ(m_control->CurrPlaySongIndex(), 1);
  EXPECT_EQ(m_posted.back(), std::string(VMMusicPlayControl::kStreamerFail) + ":" + VMMusicPlayControl::kStreamerFailText);
}

TEST_F(MusicTest, PlayListAnswersWithoutAddressesOrOfAnotherSongPlayNothing) {
  m_control->PlayWithIndex(2);
  ASSERT_EQ(m_pending.size(), 1u);
  auto empty = std::make_shared<VmpMusicPlayListEntity>();
  empty->urls.emplace();
  VMDisToUIDelegateEntity answer;
  answer.returnObj = empty;
  m_pending[0](answer);
  EXPECT_TRUE(m_streamers.empty());
  EXPECT_EQ(m_posted.back(), std::string(VMMusicPlayControl::kStreamerFail) + ":" + VMMusicPlayControl::kStreamerFailText);
  // A late answer for the play-list song after another song was chosen.
  m_control->Next(); // request again? no: to song 0, played directly
  auto full = std::make_shared<VmpMusicPlayListEntity>();
  full->urls = pf::Array{pf::Value("http://x/c1.mp3")};
  answer.returnObj = full;
  m_pending[0](answer);
  EXPECT_EQ(last().url, "http://x/a.mp3");
  // A failed play-list request.
  m_control->PlayWithIndex(2);
  VMDisToUIDelegateEntity failed;
  failed.returnType = 1;
  m_pending.back()(failed);
  EXPECT_EQ(m_posted.back(), std::string(VMMusicPlayControl::kPayFail) + ":" + VMMusicPlayControl::kPayFailText);
}

TEST_F(MusicTest, DurationIsTheSongsLengthElseTheStreams) {
  m_control->PlayWithIndex(0);
  EXPECT_EQ(m_control->GetCurrDuration(), 20);
  (*m_list)[0]->timelength = "n/a";
  EXPECT_EQ(m_control->GetCurrDuration(), 61);
  m_control->PositionPlay(95.5);
  EXPECT_EQ(last().seeked, 95.5);
}

TEST(MusicScreen, TimesAndProgress) {
  const std::vector<std::pair<double, std::string>> times = {
      {0, "00:00"}, {65.7, "01:05"}, {599.9, "09:59"}, {600, "10:00"}, {6000, "100:00"}, {-3, "00:00"}};
  for (const auto& [s, text] : times) EXPECT_EQ(VMMusicPlayerViewController::getTimeStr(s), text) << s;
  EXPECT_EQ(VMMusicPlayerViewController::progressOf(5, 0), 0);
  EXPECT_EQ(VMMusicPlayerViewController::progressOf(5, -1), 0);
  EXPECT_EQ(VMMusicPlayerViewController::progressOf(30, 20), 1);
  EXPECT_FLOAT_EQ(VMMusicPlayerViewController::progressOf(5, 20), 0.25f);
}

TEST(MusicSlider, GeometryAndDrag) {
  auto slider = VMLDSlider::create(platform::ui::Rect{0, 0, 178, 44}, nullptr, nullptr, nullptr, true);
  EXPECT_EQ(slider->trackWidth(), 134);
  EXPECT_EQ(slider->button()->centerMinX, 22);
  EXPECT_EQ(slider->button()->centerMaxX, 156);
  slider->setProgress2(0.5f);
  slider->setProgress2(0.5f);
  EXPECT_EQ(slider->redraws(), 1);
  EXPECT_EQ(slider->button()->center().x, 89);
  slider->setProgress2(-0.3f);
  EXPECT_EQ(slider->button()->center().x, 22);
  // Dragging past the end reports 1 once, when the finger lifts; updates meanwhile are dropped.
  struct Delegate : VMLDSliderDelegate {
    std::vector<float> changes;
    void progressChanged(VMLDSlider&, float p) override { changes.push_back(p); }
  };
  auto d = std::make_shared<Delegate>();
  slider->delegate = d;
  slider->button()->touchBegan();
  slider->button()->touchMoved(500);
  slider->setProgress2(0.2f);
  EXPECT_EQ(slider->progress2(), 0);
  slider->button()->touchEnded(500);
  EXPECT_EQ(d->changes, std::vector<float>{1.f});
  EXPECT_EQ(slider->button()->center().x, 156);
  slider->button()->touchBegan();
  slider->button()->touchEnded(-40);
  EXPECT_EQ(d->changes.back(), 0.f);
}

} // namespace
