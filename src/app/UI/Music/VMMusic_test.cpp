// The music play control over a fake streamer, the player screen's times
// and progress, and the picture slider's geometry.

#include "app/CommonService/playlistEntity.h"
#include "app/UI/Music/VMLDSlider.h"
#include "app/UI/Music/VMMusicPlayControl.h"
#include "app/UI/Music/VMMusicPlayerViewController.h"
#include "app/UI/Music/VMMusicReflectionView.h"
#include "app/UI/Search/VmpScreenServices.h"
#include "app/UI/Widgets/VmpImageNamed.h"
#include "app/UI/Widgets/VmpWidgetsTestSupport.h"
#include "platform/AppHome.h"
#include "platform/AtomicFile.h"
#include "platform/NotificationCenter.h"
#include "platform/RemoteControl.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <string>
#include <vector>

namespace {

namespace pf = platform::foundation;

class FakeStreamer : public VMMusicStreamer {
public:
  explicit FakeStreamer(std::string u) : url(std::move(u)) {}
  void start() override { state = "playing"; }
  void pause() override { state = "paused"; }
  void resume() override {
    state = "playing";
    ++resumes;
  }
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

std::shared_ptr<VmpMusicItemEntity> song(const std::string& id, const std::string& purl,
                                         const std::string& mpurl = "",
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
                                                 std::optional<pf::Dictionary> other,
                                                 VmpScreenServices::Completion done) {
      m_requests.push_back({key, other ? other->at("absoluteUrl").to_string() : ""});
      m_pending.push_back(std::move(done));
    };
    auto& center = pf::NotificationCenter::default_center();
    for (const char* name : {VMMusicPlayControl::kNextSong, VMMusicPlayControl::kStreamerFail,
                             VMMusicPlayControl::kPayFail}) {
      m_observations.push_back(center.observe(name, [this, name](const pf::Notification& n) {
        m_posted.push_back(std::string(name) + ":" + n.object.to_string());
      }));
    }
    m_control = VMMusicPlayControl::defaultService();
    m_list = std::make_shared<VMMusicPlayControl::Songs>(VMMusicPlayControl::Songs{
        song("a", "http://x/a.mp3"), song("b", "http://x/b.mp3"), song("c", "", "http://list/c")});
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
  // A stream that starts turns mixing with other applications' audio off.
  auto& session = platform::media::AudioSession::shared();
  session.set_category(platform::media::AudioSession::kCategoryPlayback,
                       platform::media::AudioSession::kMixWithOthers);
  for (const auto& [index, expected] :
       std::vector<std::pair<std::int64_t, std::int64_t>>{{-5, 0}, {3, 0}, {1, 1}}) {
    VMMusicPlayControl::releaseDefaultService();
    auto control = VMMusicPlayControl::defaultService();
    control->setMusicList(m_list);
    control->PlayWithIndex(index);
    EXPECT_EQ(control->CurrPlaySongIndex(), expected) << index;
  }
  EXPECT_EQ(session.category(), platform::media::AudioSession::kCategoryPlayback);
  EXPECT_EQ(session.category_options(), 0u);
  session.reset();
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

// The three setters store their value and play nothing.
TEST_F(MusicTest, SettersStoreWithoutPlaying) {
  m_control->setMusicList(m_list);
  m_control->setCurrPlaySongIndex(1);
  m_control->setCurrSong((*m_list)[1]);
  m_control->setCurrUrl("http://songs.test/1.mp3");
  EXPECT_TRUE(m_streamers.empty());
  EXPECT_EQ(m_control->CurrPlaySongIndex(), 1);
  EXPECT_EQ(m_control->CurrSong(), (*m_list)[1]);
  EXPECT_EQ(m_control->CurrUrl(), "http://songs.test/1.mp3");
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
  EXPECT_EQ(m_posted.back(), std::string(VMMusicPlayControl::kStreamerFail) + ":" +
                                 VMMusicPlayControl::kStreamerFailText);
}

TEST_F(MusicTest, PlayListAnswersWithoutAddressesOrOfAnotherSongPlayNothing) {
  m_control->PlayWithIndex(2);
  ASSERT_EQ(m_pending.size(), 1u);
  auto empty = std::make_shared<playlistEntity>();
  empty->urls.emplace();
  VMDisToUIDelegateEntity answer;
  answer.returnObj = empty;
  m_pending[0](answer);
  EXPECT_TRUE(m_streamers.empty());
  EXPECT_EQ(m_posted.back(), std::string(VMMusicPlayControl::kStreamerFail) + ":" +
                                 VMMusicPlayControl::kStreamerFailText);
  // A late answer for the play-list song after another song was chosen is
  // dropped: played, song c's stream would run under song a's title.
  m_control->Next(); // request again? no: to song 0, played directly
  auto full = std::make_shared<playlistEntity>();
  full->urls = pf::Array{pf::Value("http://x/c1.mp3")};
  answer.returnObj = full;
  m_pending[0](answer);
  EXPECT_EQ(last().url, "http://x/a.mp3");
  // A failed play-list request.
  m_control->PlayWithIndex(2);
  VMDisToUIDelegateEntity failed;
  failed.returnType = 1;
  m_pending.back()(failed);
  EXPECT_EQ(m_posted.back(),
            std::string(VMMusicPlayControl::kPayFail) + ":" + VMMusicPlayControl::kPayFailText);
}

// The length is the song's own, in whole seconds, whatever the stream says;
// a length that is no number is 0.
TEST_F(MusicTest, DurationIsTheSongsLength) {
  m_control->PlayWithIndex(0);
  EXPECT_EQ(m_control->GetCurrDuration(), 20);
  (*m_list)[0]->timelength = "n/a";
  EXPECT_EQ(m_control->GetCurrDuration(), 0);
  (*m_list)[0]->timelength.reset();
  EXPECT_EQ(m_control->GetCurrDuration(), 0);
  m_control->PositionPlay(95.5);
  EXPECT_EQ(last().seeked, 95.5);
}

// Covers of the now-playing information: fetched into the cache under their
// file name at each choice while none is there (again while a fetch runs),
// shared by songs whose addresses end alike, the default picture while a
// cover is missing, failed or of a hostile name.
TEST_F(MusicTest, CoversAreCachedByFileNameAndFetchedWhileMissing) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("vm-music-covers-" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  const std::string savedRoot = pf::AppHome::root();
  pf::AppHome::set_root(home.string());
  auto savedFetcher = VMMusicPlayControl::coverFetcher();
  std::vector<std::string> fetched;
  std::vector<std::function<void(bool)>> done;
  std::vector<std::string> paths;
  VMMusicPlayControl::coverFetcher() = [&](const std::string& url, const std::string& path,
                                           std::function<void(bool)> d) {
    fetched.push_back(url);
    paths.push_back(path);
    done.push_back(std::move(d));
  };
  const auto artwork = [] {
    return platform::RemoteControl::shared().now_playing()["artwork"].to_string();
  };
  std::vector<std::pair<std::string, std::string>> covers = {
      {"http://pic/x/cover.jpg", "歌手甲"},
      {"http://pic/y/cover.jpg", "歌手乙"},
      {"http://pic/z/..", "歌手丙"},
      {"http://pic/z/other%20one.jpg?v=2", "歌手丁"}};
  m_list->clear();
  for (std::size_t i = 0; i < covers.size(); ++i) {
    auto s = song(std::to_string(i), "http://x/" + std::to_string(i) + ".mp3");
    s->picture = covers[i].first;
    s->mname = covers[i].second;
    m_list->push_back(s);
  }
  const std::string cached = home.string() + "/Library/Caches/musicImage/cover.jpg";

  m_control->PlayWithIndex(3);
  m_control->Next(); // song 0: its cover is fetched, the default shows meanwhile
  ASSERT_EQ(fetched, std::vector<std::string>{"http://pic/x/cover.jpg"});
  EXPECT_EQ(paths[0], cached);
  EXPECT_EQ(m_control->currentImagePath(), cached);
  EXPECT_EQ(artwork(), VMMusicPlayControl::kDefaultCover);
  ASSERT_TRUE(pf::AtomicFile::write(cached, "jpeg"));
  done[0](true);
  EXPECT_EQ(artwork(), cached);
  EXPECT_EQ(platform::RemoteControl::shared().now_playing()["artist"].to_string(), "歌手甲");

  m_control->Next(); // song 1 ends in the same name: from disk, no fetch
  EXPECT_EQ(fetched.size(), 1u);
  EXPECT_EQ(m_control->currentImagePath(), "");
  EXPECT_EQ(artwork(), cached);
  EXPECT_EQ(platform::RemoteControl::shared().now_playing()["artist"].to_string(), "歌手乙");

  m_control->Next(); // song 2: a name that would leave the folder is never cached
  EXPECT_EQ(fetched.size(), 1u);
  EXPECT_EQ(artwork(), VMMusicPlayControl::kDefaultCover);

  m_control->Next(); // song 3: its fetch fails; then a late answer of a song left behind
  ASSERT_EQ(fetched.size(), 2u);
  // The name is the address's last component as it stands, query and all.
  EXPECT_EQ(paths[1], home.string() + "/Library/Caches/musicImage/other%20one.jpg?v=2");
  done[1](false);
  EXPECT_EQ(artwork(), VMMusicPlayControl::kDefaultCover);
  m_control->Previous(); // song 2 again
  m_control->Next();     // song 3: fetched again (nothing on disk), then left before it arrives
  ASSERT_EQ(fetched.size(), 3u);
  m_control->Previous();
  m_control->Next(); // chosen again while its cover comes: asked for again
  ASSERT_EQ(fetched.size(), 4u);
  EXPECT_EQ(paths[3], paths[2]);
  m_control->Previous();
  ASSERT_TRUE(pf::AtomicFile::write(paths[2], "jpeg"));
  done[2](true);
  EXPECT_EQ(artwork(), VMMusicPlayControl::kDefaultCover)
      << "song 2's information keeps its own picture";
  EXPECT_EQ(platform::RemoteControl::shared().now_playing()["artist"].to_string(), "歌手丙");

  VMMusicPlayControl::coverFetcher() = savedFetcher;
  pf::AppHome::set_root(savedRoot);
  std::filesystem::remove_all(home);
}

TEST(MusicScreen, TimesAndProgress) {
  const std::vector<std::pair<double, std::string>> times = {{0, "00:00"},     {65.7, "01:05"},
                                                             {599.9, "09:59"}, {600, "10:00"},
                                                             {6000, "100:00"}, {-3, "00:00"}};
  for (const auto& [s, text] : times)
    EXPECT_EQ(VMMusicPlayerViewController::getTimeStr(s), text) << s;
  EXPECT_EQ(VMMusicPlayerViewController::progressOf(5, 0), 0);
  EXPECT_EQ(VMMusicPlayerViewController::progressOf(5, -1), 0);
  EXPECT_EQ(VMMusicPlayerViewController::progressOf(30, 20), 1);
  EXPECT_FLOAT_EQ(VMMusicPlayerViewController::progressOf(5, 20), 0.25f);
}

TEST(MusicSlider, GeometryAndDrag) {
  auto slider =
      VMLDSlider::create(platform::ui::Rect{0, 0, 178, 44}, nullptr, nullptr, nullptr, true);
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
  EXPECT_EQ(slider->progress2(), 1)
      << "an update during the drag is dropped; the dragged value stands";
  slider->button()->touchEnded(500);
  EXPECT_EQ(d->changes, std::vector<float>{1.f});
  EXPECT_EQ(slider->button()->center().x, 156);
  slider->button()->touchBegan();
  slider->button()->touchEnded(-40);
  EXPECT_EQ(d->changes.back(), 0.f);
  // A cancelled drag reports nothing and leaves fill and value agreeing, so
  // the next update to the value from before the drag draws it again.
  const auto fillWidth = [&] {
    return slider->view_with_tag(VMLDSlider::kSecondFillTag)->frame().size.width;
  };
  slider->setProgress2(0.25f);
  slider->button()->touchBegan();
  slider->button()->touchMoved(22 + 134 * 0.75);
  EXPECT_FLOAT_EQ(slider->progress2(), 0.75f);
  slider->button()->touchCancelled();
  EXPECT_EQ(d->changes.size(), 2u);
  slider->setProgress2(0.25f);
  EXPECT_DOUBLE_EQ(fillWidth(), 134 * 0.25);
  EXPECT_EQ(slider->button()->center().x, 22 + 134 * 0.25);
}

// The track and fill pictures are stretched from their centre: drawn along a
// track much wider than they are, their ends (a red left end, a blue right
// end) keep their own width and only the green middle widens. Scaled to fill
// instead, the ends would spread several points into the track.
TEST(MusicSlider, TrackAndFillPicturesKeepTheirEnds) {
  namespace pui = platform::ui;
  pui::Image picture(20, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 20; ++x)
      picture.set_pixel(x, y,
                        x < 4    ? pui::Rgba8{255, 0, 0, 255}
                        : x < 16 ? pui::Rgba8{0, 255, 0, 255}
                                 : pui::Rgba8{0, 0, 255, 255});
  const auto shared = std::make_shared<const pui::Image>(picture);
  enum Colour { kRed, kGreen, kBlue };
  const auto colourAt = [](const pui::Image& drawn, int x) {
    const auto p = drawn.pixel(x, 22); // the middle of the 5-point track
    if (p.r > 200 && p.g < 60 && p.b < 60) return kRed;
    if (p.g > 200 && p.r < 60 && p.b < 60) return kGreen;
    if (p.b > 200 && p.r < 60 && p.g < 60) return kBlue;
    ADD_FAILURE() << "x " << x << ": " << int(p.r) << "," << int(p.g) << "," << int(p.b);
    return kRed;
  };
  // The track runs from x 22 to 156 (134 points) on a slider 178 wide.
  const std::vector<std::pair<int, Colour>> along = {
      {23, kRed}, {28, kGreen}, {89, kGreen}, {150, kGreen}, {155, kBlue}};
  for (const bool fill : {false, true}) {
    SCOPED_TRACE(fill ? "the second fill, full" : "the track");
    auto slider = VMLDSlider::create(pui::Rect{0, 0, 178, 44}, nullptr, fill ? nullptr : shared,
                                     fill ? shared : nullptr, false);
    if (fill) slider->setProgress2(1);
    const auto drawn = pui::Renderer::render(*slider, pui::Color::black());
    for (const auto& [x, colour] : along)
      EXPECT_EQ(colourAt(drawn, x), colour) << "x " << x;
  }
}

// The reflection: the cover upside down (its bottom at the top), 0.7
// opaque at its top edge inside the border, fading out 35 % of the way down.
TEST(MusicScreen, ReflectionMirrorsAndFades) {
  const std::vector<std::pair<double, double>> opacity = {
      {0, 0.7}, {67.2, 0}, {150, 0}, {19.2, 0.5}};
  for (const auto& [y, a] : opacity)
    EXPECT_NEAR(VMMusicReflectionView::opacityAt(y, 192), a, 1e-9) << y;
  platform::ui::Image cover(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      cover.set_pixel(
          x, y, y < 10 ? platform::ui::Rgba8{255, 0, 0, 255} : platform::ui::Rgba8{0, 0, 255, 255});
  VMMusicReflectionView reflection(platform::ui::Rect{0, 0, 292, 192});
  reflection.setContents(std::make_shared<const platform::ui::Image>(std::move(cover)));
  const auto drawn = platform::ui::Renderer::render(reflection, platform::ui::Color::black());
  const auto top = drawn.pixel(146, 10); // the cover's bottom row, about 0.6 opaque
  EXPECT_EQ(top.r, 0);
  EXPECT_GT(top.b, 120);
  EXPECT_LT(top.b, 180);
  EXPECT_LT(drawn.pixel(146, 2).b, 30) << "the dark border";
  EXPECT_EQ(drawn.pixel(146, 80).b, 0) << "faded out";
  EXPECT_EQ(drawn.pixel(146, 150).r, 0) << "the cover's top half is never seen";
}

// On screen: the playback category before the session is made active, the
// first song's cover loaded into the cover view and mirrored by the
// reflection once its picture comes.
TEST_F(MusicTest, TheScreenPlaysInThePlaybackCategoryAndMirrorsTheCover) {
  auto& session = platform::media::AudioSession::shared();
  session.reset();
  (*m_list)[0]->picture = "http://pic/a.png";
  VMMusicPlayControl::releaseDefaultService();
  auto screen = std::make_shared<VMMusicPlayerViewController>();
  screen->setCurrentIndex(0);
  screen->initMusicList(*m_list);
  screen->view();
  EXPECT_EQ(screen->reflectionLayer()->contents(), screen->middleImageView()->image());
  screen->begin_appearance_transition(true, false);
  EXPECT_EQ(session.category(), platform::media::AudioSession::kCategoryPlayback);
  EXPECT_TRUE(session.is_active());
  EXPECT_EQ(screen->titleLabel()->text(), "song a");
  answer("http://pic/a.png", pngOf(8, 6, platform::ui::Color::rgba(1, 0, 0)));
  ASSERT_TRUE(screen->middleImageView()->image());
  EXPECT_EQ(screen->middleImageView()->image()->size().width, 8);
  EXPECT_EQ(screen->reflectionLayer()->contents(), screen->middleImageView()->image());
  screen->end_appearance_transition();

  // The device's volume (the sound output's, changed by another screen or
  // the hardware buttons) moves the volume slider; dragging the slider sets
  // the sound output's volume, only when the finger lifts.
  auto& output = platform::media::AudioOutput::shared();
  output.set_volume(0.2f);
  const auto& slider = screen->volSlider();
  EXPECT_FLOAT_EQ(slider->progress2(), 0.2f);
  slider->button()->touchBegan();
  slider->button()->touchMoved(22 + 134 * 0.8);
  EXPECT_FLOAT_EQ(output.volume(), 0.2f);
  slider->button()->touchEnded(22 + 134 * 0.8);
  EXPECT_FLOAT_EQ(output.volume(), 0.8f);
  auto volume = VMMusicVolumeSlider::create();
  EXPECT_FLOAT_EQ(volume->volume(), 0.8f);
  volume->setVolume(-1);
  EXPECT_FLOAT_EQ(output.volume(), 0.8f);
  volume->setVolume(0);
  EXPECT_FLOAT_EQ(output.volume(), 0) << "0 mutes";
  output.reset();

  // The device's play starts the current address again from its beginning
  // (a new stream), as does a toggle while nothing plays; pause pauses.
  const std::size_t before = m_streamers.size();
  const auto send = [this](platform::RemoteControlEvent e) {
    const bool taken = platform::RemoteControl::shared().send(e);
    pump();
    return taken;
  };
  ASSERT_TRUE(send(platform::RemoteControlEvent::kPause));
  EXPECT_TRUE(last().isPaused());
  ASSERT_TRUE(send(platform::RemoteControlEvent::kPlay));
  ASSERT_EQ(m_streamers.size(), before + 1);
  EXPECT_EQ(last().url, "http://x/a.mp3");
  EXPECT_EQ(last().resumes, 0);
  send(platform::RemoteControlEvent::kTogglePlayPause);
  EXPECT_TRUE(last().isPaused());
  send(platform::RemoteControlEvent::kTogglePlayPause);
  EXPECT_EQ(m_streamers.size(), before + 2);
  EXPECT_TRUE(last().isPlaying());
  screen->return_Action();
  session.reset();
}

} // namespace

// The play bar: its picture stretched over the whole bar, and the previous
// and next buttons' pressed pictures.
TEST_F(MusicTest, ThePlayBarIsDrawnFromItsPictures) {
  auto screen = std::make_shared<VMMusicPlayerViewController>();
  screen->initMusicList(*m_list);
  screen->view();
  auto bar = screen->view()->view_with_identifier("musicBottomView");
  ASSERT_NE(bar, nullptr);
  auto back = std::dynamic_pointer_cast<platform::ui::ImageView>(
      bar->view_with_identifier("musicBottomBarBg"));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->image(), nullptr);
  EXPECT_EQ(back->frame(), (platform::ui::Rect{0, 0, 768, 100}));
  EXPECT_EQ(back->image()->cap_insets().left, back->image()->width() / 2)
      << "stretched from its centre";
  for (const auto& [id, pressed] :
       {std::pair{"musicPrevious", "prevBtn_down"}, std::pair{"musicNext", "nextBtn_down"}}) {
    auto button = std::dynamic_pointer_cast<platform::ui::Button>(bar->view_with_identifier(id));
    ASSERT_NE(button, nullptr) << id;
    EXPECT_EQ(button->image(platform::ui::ControlState::kHighlighted), VmpImageNamed(pressed))
        << id;
  }
}

// The screen is laid out on a portrait screen, 768 by 1024, and turned a
// quarter: on the landscape screen it stands on its side, filling it, the top
// bar along the right edge and the play bar along the left. Every control and
// text is on the screen, and a tap reaches the control drawn under it.
TEST_F(MusicTest, ThePortraitLayoutIsTurnedAQuarterOntoTheScreen) {
  namespace pui = platform::ui;
  // A quarter turn's sine and cosine are not exact: points to a millionth.
  const auto near = [](pui::Rect r) {
    const auto round = [](double v) { return std::round(v * 1e6) / 1e6 + 0.0; };
    return pui::Rect{round(r.origin.x), round(r.origin.y), round(r.size.width),
                     round(r.size.height)};
  };
  auto screen = std::make_shared<VMMusicPlayerViewController>();
  screen->setCurrentIndex(0);
  screen->initMusicList(*m_list);
  auto nav = pui::NavigationController::make(screen);
  nav->set_navigation_bar_hidden(true);
  m_window->set_root_view_controller(nav);
  pump();
  const auto view = screen->view();
  EXPECT_EQ(view->bounds().size, (pui::Size{768, 1024}));
  EXPECT_EQ(view->transform(), pui::AffineTransform::rotation(M_PI / 2));
  EXPECT_EQ(near(view->convert_rect_to(view->bounds(), nullptr)), (pui::Rect{0, 0, 1024, 768}));

  // Portrait (x, y) shows at (1024 - y, x): the screen's own places, turned.
  struct Case {
    const char* id;
    pui::Rect portrait; // in the screen's own co-ordinates
  };
  const Case cases[] = {
      {"musicNavigationView", {0, 0, 768, 48}}, {"back", {0, 0, 63, 48}},
      {"musicMessage", {0, 864, 768, 30}},      {"musicBottomView", {0, 924, 768, 100}},
      {"musicVolume", {34, 952, 178, 44}},      {"musicPrevious", {264, 952, 44, 44}},
      {"musicPlay", {362, 952, 44, 44}},        {"musicNext", {460, 952, 44, 44}},
      {"musicElapsed", {520, 924, 35, 97}},     {"musicProgress", {537, 952, 194, 44}},
      {"musicDuration", {715, 924, 35, 97}}};
  const pui::Rect shown{0, 0, 1024, 768};
  for (const Case& c : cases) {
    auto v = view->view_with_identifier(c.id);
    ASSERT_NE(v, nullptr) << c.id;
    EXPECT_EQ(near(v->convert_rect_to(v->bounds(), view.get())), c.portrait) << c.id;
    const pui::Rect onScreen = near(v->convert_rect_to(v->bounds(), nullptr));
    EXPECT_EQ(onScreen,
              (pui::Rect{1024 - c.portrait.origin.y - c.portrait.size.height, c.portrait.origin.x,
                         c.portrait.size.height, c.portrait.size.width}))
        << c.id;
    EXPECT_EQ(onScreen.intersection(shown), onScreen) << c.id << " reaches off the screen";
  }
  auto cover = view->view_with_identifier("musicCover");
  EXPECT_EQ(near(cover->superview()->convert_rect_to(cover->superview()->bounds(), view.get())),
            (pui::Rect{238, 336, 292, 192}));
  EXPECT_EQ(view->view_with_identifier("musicReflection")->center(), (pui::Point{384, 629}));

  // The title has the bar's width less the back button's side on each side:
  // a song's name fits whole.
  EXPECT_EQ(view->view_with_identifier("musicTitle")->frame().size.width, 568);
  EXPECT_EQ(std::dynamic_pointer_cast<pui::Label>(view->view_with_identifier("musicTitle"))->text(),
            "song a");

  // A tap where the play button is drawn pauses the song; another plays it.
  ASSERT_EQ(last().state, "playing");
  auto play = view->view_with_identifier("musicPlay");
  const pui::Rect at = play->convert_rect_to(play->bounds(), nullptr);
  EXPECT_EQ(m_window->tap(pui::Point{at.origin.x + 22, at.origin.y + 22}), play);
  EXPECT_EQ(last().state, "paused");
  // A drag along the volume slider, down the screen, moves its knob to the end.
  auto knob = screen->volSlider()->button();
  const pui::Rect k = knob->convert_rect_to(knob->bounds(), nullptr);
  m_window->drag(pui::Point{k.origin.x + 22, k.origin.y + 22}, pui::Point{k.origin.x + 22, 400});
  pump();
  EXPECT_FLOAT_EQ(screen->volSlider()->progress2(), 1.0f);
  platform::media::AudioOutput::shared().reset();
  screen->return_Action();
}
