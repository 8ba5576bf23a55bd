/*
 * Builds the player screen and links its controls to the shared play control in both directions.
 * Button presses and remote-control events call the control directly; what comes back arrives by
 * two routes, a timer that polls play state and times, and notifications that announce a new song
 * or a failure. The cover view reports finished loads so that the reflection can copy its picture,
 * and the volume slider is tied to the device volume by a pair of delegate calls. The views are
 * created in view_did_load, and the handlers use most of them unchecked, so loading must come
 * before any button, timer or song handler runs. The song index kept here follows the control's,
 * because play and each new appearance start from it.
 */
#include "app/UI/Music/VMMusicPlayerViewController.h"

#include "app/UI/Widgets/VMNavigationView.h"

#include "app/UI/Widgets/VmpImageNamed.h"
#include "platform/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pui = platform::ui;
namespace pf = platform::foundation;
namespace prl = platform::runloop;

namespace {

// The screen is laid out on a portrait screen of 768 by 1024 points and
// turned a quarter at load: on the landscape screen it stands on its side,
// filling it, its top bar along the right edge. It never rotates.
constexpr double kPortraitWidth = 768;
constexpr double kPortraitHeight = 1024;
const pui::Color kTimeGrey = pui::Color::white(162 / 255.0);

// A missing text becomes an empty one, so a song without a name clears the previous song's title.
std::string music_player_view_controller_text(const std::optional<std::string>& s) {
  return s.value_or(std::string());
}

// The 44-point button sits at y 28 to be centred in the 100-point bottom bar: (100 - 44) / 2 = 28.
// A null `pressed` leaves the highlighted picture unset, as for the play button, whose pictures
// change later in setButtonImageNamed.
std::shared_ptr<pui::Button> transport(double x, const char* image, const char* pressed,
                                       const char* title, const char* id) {
  auto b = std::make_shared<pui::Button>(pui::Rect{x, 28, 44, 44}, "", pui::ButtonType::kCustom);
  if (auto picture = VmpImageNamed(image)) {
    b->set_image(picture);
    if (pressed != nullptr) b->set_image(VmpImageNamed(pressed), pui::ControlState::kHighlighted);
  } else {
    // Without the picture the button's name stands in, small enough to fit.
    b->set_title(title);
    b->set_title_color(pui::Color::white());
    b->set_font(pui::Font::system(13));
  }
  b->set_identifier(id);
  b->set_exclusive_touch(true);
  return b;
}

std::shared_ptr<pui::Label> timeLabel(double x, const char* id) {
  auto l = std::make_shared<pui::Label>(pui::Rect{x, 0, 35, 97}, "0:00");
  l->set_identifier(id);
  l->set_text_color(kTimeGrey);
  l->set_font(pui::Font::bold_system(12));
  l->set_text_alignment(pui::TextAlignment::kCenter);
  return l;
}

} // namespace

VMMusicPlayerViewController::VMMusicPlayerViewController() = default;

VMMusicPlayerViewController::~VMMusicPlayerViewController() {
  // The observer and the remote-control receiver are both dropped by this object's address.
  // Playback is left alone, since the control is shared and outlives the screen.
  pf::NotificationCenter::default_center().remove_observer(this);
  platform::RemoteControl::shared().end_receiving(this);
  if (m_timer) m_timer->invalidate();
}

void VMMusicPlayerViewController::initMusicList(const VMMusicPlayControl::Songs& songs) {
  // Songs are appended, so a second call extends the list instead of replacing it. The control
  // receives the same vector, not a copy, and therefore sees later additions too.
  m_musicList->insert(m_musicList->end(), songs.begin(), songs.end());
  m_musicService = VMMusicPlayControl::defaultService();
  m_musicService->setMusicList(m_musicList);
}

void VMMusicPlayerViewController::load_view() {
  // The root has the portrait size that all child frames are written in; the quarter turn is
  // applied at the end of view_did_load.
  auto view = std::make_shared<pui::View>(pui::Rect{0, 0, kPortraitWidth, kPortraitHeight});
  view->set_identifier("VMMusicPlayerViewController");
  view->set_background_color(pui::Color::black());
  set_view(view);
}

void VMMusicPlayerViewController::view_did_load() {
  VMBaseViewController::view_did_load();
  auto self = std::static_pointer_cast<VMMusicPlayerViewController>(shared_from_this());
  std::weak_ptr<VMMusicPlayerViewController> weak = self;
  auto root = view();

  auto bar = VMNavigationView::create("music_topBg");
  bar->changeFrame(pui::Rect{0, 0, kPortraitWidth, 48});
  bar->set_identifier("musicNavigationView");
  bar->initBackButton(pui::Rect{0, 0, 63, 48}, "music_back", "music_back_down");
  bar->btnBack()->set_identifier("back");
  // The handlers hold the screen weakly because the screen owns the views that own the handlers; a
  // strong capture would be a cycle and keep the screen alive after it is popped.
  bar->addBackBtnAction([weak] {
    if (auto s = weak.lock()) s->return_Action();
  });
  // The label belongs to the bar but is kept here, so that showSong can write the song's name
  // straight into it.
  m_title = bar->labelTitle();
  m_title->set_frame(pui::Rect{100, 0, kPortraitWidth - 200, 48});
  m_title->set_identifier("musicTitle");
  bar->setTitle("", pui::Color::white(250 / 255.0));
  root->add_subview(bar);

  auto frame = std::make_shared<pui::ImageView>(VmpImageNamed("musicMiddleImageBorder"));
  frame->set_frame(pui::Rect{238, 336, 292, 192});
  if (!frame->image()) frame->set_background_color(pui::Color::white(0.2));
  // The cover is inset by 7 points on each side of its border picture: 292 - 14 = 278 wide and 192
  // - 14 = 178 high.
  m_cover = std::make_shared<VmpIVOImageView>(pui::Rect{7, 7, 278, 178},
                                              VmpImageNamed("musicDefault.png"));
  m_cover->set_identifier("musicCover");
  m_cover->setDelegate(self);
  frame->add_subview(m_cover);
  root->add_subview(frame);
  m_reflection = std::make_shared<VMMusicReflectionView>(pui::Rect{0, 0, 292, 192});
  m_reflection->set_identifier("musicReflection");
  // With a height of 192, a centre at y 629 puts the top edge at 533, 5 points under the cover
  // frame, which ends at 336 + 192 = 528. The x of 384 is half the portrait width.
  m_reflection->set_center(pui::Point{384, 629});
  root->add_subview(m_reflection);

  // This must follow the creation of both the cover and the reflection, since loadMiddleImage
  // checks the cover alone and then writes to the reflection.
  loadMiddleImage({});
  m_message = std::make_shared<pui::Label>(pui::Rect{0, 864, kPortraitWidth, 30});
  m_message->set_identifier("musicMessage");
  m_message->set_text_color(pui::Color::white());
  m_message->set_text_alignment(pui::TextAlignment::kCenter);
  m_message->set_alpha(0.8);
  root->add_subview(m_message);

  auto bottom = std::make_shared<pui::View>(pui::Rect{0, 924, kPortraitWidth, 100});
  bottom->set_identifier("musicBottomView");
  bottom->set_background_color(pui::Color::white(0.15));
  // The bar's picture, stretched from its centre over the whole bar.
  if (auto bar = VmpImageNamed("t1_bottom_bar_bg")) {
    auto back = std::make_shared<pui::ImageView>(
        pui::Rect{0, 0, kPortraitWidth, 100},
        std::make_shared<const pui::Image>(bar->stretchable(bar->width() / 2, bar->height() / 2)));
    back->set_identifier("musicBottomBarBg");
    bottom->add_subview(back);
  }
  auto volIcon = std::make_shared<pui::ImageView>(VmpImageNamed("vol.png"));
  volIcon->set_frame(pui::Rect{8, 28, 44, 44});
  volIcon->set_identifier("musicVolumeIcon");
  if (!volIcon->image()) {
    auto word = std::make_shared<pui::Label>(pui::Rect{0, 0, 30, 44}, "音量");
    word->set_text_color(kTimeGrey);
    word->set_font(pui::Font::system(11));
    volIcon->add_subview(word);
  }
  m_volSlider =
      VMLDSlider::create(pui::Rect{34, 28, 178, 44}, VmpImageNamed("progressBtnLarge"),
                         VmpImageNamed("progressBarBg"), VmpImageNamed("progressBarBody"), true);
  // progressChanged tells the volume slider by this tag, so without it a drag would not reach the
  // device volume.
  m_volSlider->set_tag(kVolumeSliderTag);
  m_volSlider->set_identifier("musicVolume");
  m_volSlider->delegate = self;
  m_volSlider->setProgress1(0);
  m_volSlider->setProgress1Enabled(false);
  // A middle value stands until the device volume is read at the end of this method.
  m_volSlider->setProgress2(0.5f);
  m_preBtn = transport(264, "prevBtn", "prevBtn_down", "上一首", "musicPrevious");
  m_playBtn = transport(362, "playBtn", nullptr, "播放", "musicPlay");
  m_nextBtn = transport(460, "nextBtn", "nextBtn_down", "下一首", "musicNext");
  m_preBtn->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto s = weak.lock()) s->preBtn_Action();
  });
  m_playBtn->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto s = weak.lock()) s->playBtn_Action();
  });
  m_nextBtn->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto s = weak.lock()) s->nextBtn_Action();
  });
  m_currTime = timeLabel(520, "musicElapsed");
  m_slider =
      VMLDSlider::create(pui::Rect{537, 28, 194, 44}, VmpImageNamed("progressBtnLarge"),
                         VmpImageNamed("progressBarBg"), VmpImageNamed("progressBarBody"), false);
  m_slider->set_identifier("musicProgress");
  m_duration = timeLabel(715, "musicDuration");
  for (const std::shared_ptr<pui::View>& v : std::initializer_list<std::shared_ptr<pui::View>>{
           volIcon, m_volSlider, m_preBtn, m_playBtn, m_nextBtn, m_currTime, m_slider, m_duration})
    bottom->add_subview(v);
  root->add_subview(bottom);

  auto& center = pf::NotificationCenter::default_center();
  // The owner is made from a pointer of this class, so its address equals the `this` given to
  // remove_observer. With several base classes, a cast from another base could yield a different
  // address.
  std::weak_ptr<const void> owner = std::static_pointer_cast<const void>(self);
  center.add_observer(owner, VMMusicPlayControl::kNextSong, [weak](const pf::Notification&) {
    if (auto s = weak.lock()) s->Notify_NextSong();
  });
  // Both failures end in the same status line; the text to show travels as the notification's
  // object.
  for (const char* name : {VMMusicPlayControl::kPayFail, VMMusicPlayControl::kStreamerFail}) {
    center.add_observer(owner, name, [weak](const pf::Notification& n) {
      if (auto s = weak.lock()) s->Notify_Fail(n.object.to_string());
    });
  }
  root->set_transform(pui::AffineTransform::rotation(M_PI / 2));
  m_mediaVolume = VMMusicVolumeSlider::create();
  m_mediaVolume->delegate = self;
  // The real volume replaces the placeholder, as a volume change is otherwise what moves the
  // slider.
  m_volSlider->setProgress2(m_mediaVolume->volume());
}

void VMMusicPlayerViewController::startTimer() {
  // An earlier timer is stopped first, so two appearances in a row don't leave two timers polling.
  if (m_timer) m_timer->invalidate();
  std::weak_ptr<VMMusicPlayerViewController> weak =
      std::static_pointer_cast<VMMusicPlayerViewController>(shared_from_this());
  m_timer = prl::Timer::scheduled_seconds(0.3, prl::Repeat::kRepeating, [weak](prl::Timer& t) {
    if (auto s = weak.lock()) {
      s->UpdateShow();
    } else {
      t.invalidate();
    }
  });
}

void VMMusicPlayerViewController::view_will_appear(bool) {
  auto& session = platform::media::AudioSession::shared();
  // The session is activated only when the playback category was accepted.
  if (session.set_category(platform::media::AudioSession::kCategoryPlayback))
    session.set_active(true);
  std::weak_ptr<VMMusicPlayerViewController> weak =
      std::static_pointer_cast<VMMusicPlayerViewController>(shared_from_this());
  // The cast goes through this class first, so that the owner's address matches the `this` passed
  // to end_receiving.
  platform::RemoteControl::shared().begin_receiving(
      std::static_pointer_cast<const void>(
          std::static_pointer_cast<VMMusicPlayerViewController>(shared_from_this())),
      [weak](platform::RemoteControlEvent e) {
        if (auto s = weak.lock()) s->remoteControlReceivedWithEvent(e);
      });
  startTimer();
  // Each appearance asks the control to play the current index, not just the first one.
  firstPlaying();
}

void VMMusicPlayerViewController::view_will_disappear(bool) {
  platform::RemoteControl::shared().end_receiving(this);
}

void VMMusicPlayerViewController::view_did_disappear(bool) {
  if (m_timer) m_timer->invalidate();
  m_timer.reset();
}

void VMMusicPlayerViewController::showSong() {
  if (!m_musicService || !m_musicService->CurrSong()) return;
  const auto& song = m_musicService->CurrSong();
  m_title->set_text(music_player_view_controller_text(song->vname));
  loadMiddleImage(music_player_view_controller_text(song->picture));
}

void VMMusicPlayerViewController::loadMiddleImage(const std::string& url) {
  if (!m_cover) return;
  m_cover->setImageURL(url);
  // A picture the loader had already is shown at once, without a callback.
  m_reflection->setContents(m_cover->image());
}

// The callback covers pictures that arrive later than setImageURL returns. Both views are checked
// because the delegate is set before the reflection exists.
void VMMusicPlayerViewController::imageViewLoadedImage(pui::View&) {
  if (m_cover && m_reflection) m_reflection->setContents(m_cover->image());
}

void VMMusicPlayerViewController::firstPlaying() {
  if (!m_musicService) return;
  // The song is read only after PlayWithIndex, so showSong displays whatever the control then
  // holds as current.
  m_musicService->PlayWithIndex(m_currentIndex);
  showSong();
}

void VMMusicPlayerViewController::playBtn_Action() {
  if (!m_musicService) return;
  if (m_musicService->isPlaying()) {
    m_musicService->Pause();
  } else {
    // Resuming from a pause also goes through PlayWithIndex. This relies on Notify_NextSong
    // keeping the index current: after moving from song 2 to 3, the button asks for 3.
    firstPlaying();
  }
}

void VMMusicPlayerViewController::preBtn_Action() {
  // The times are cleared at once; the title, cover and progress bar wait for the next-song
  // notification.
  m_currTime->set_text("0:00");
  m_duration->set_text("0:00");
  if (m_musicService) m_musicService->Previous();
}

void VMMusicPlayerViewController::nextBtn_Action() {
  m_currTime->set_text("0:00");
  m_duration->set_text("0:00");
  if (m_musicService) m_musicService->Next();
}

float VMMusicPlayerViewController::progressOf(double elapsed, double duration) {
  // The negated test also rejects a NaN length. For example, 60 s of 240 s gives 0.25, and 250 s
  // of 240 s is held at 1.
  if (!(duration > 0) || !std::isfinite(elapsed)) return 0;
  return static_cast<float>(std::clamp(elapsed / duration, 0.0, 1.0));
}

void VMMusicPlayerViewController::UpdateShow() {
  if (!m_musicService) {
    m_currTime->set_text(getTimeStr(0));
    m_duration->set_text(getTimeStr(0));
    return;
  }
  // While the stream is waiting the play button is disabled, so a press can't interrupt buffering.
  if (m_musicService->isWaiting()) {
    m_playBtn->set_enabled(false);
    m_message->set_text(kBuffering);
  } else {
    m_playBtn->set_enabled(true);
    if (m_musicService->isPlaying()) {
      setButtonImageNamed("pauseBtn");
      // The status line is cleared only once something plays, so a failure text stays readable
      // while the player stands still.
      m_message->set_text({});
    } else {
      setButtonImageNamed("playBtn");
    }
  }
  const double elapsed = m_musicService->GetCurrPlayTime();
  const double duration = m_musicService->GetCurrDuration();
  m_currTime->set_text(getTimeStr(elapsed));
  m_duration->set_text(getTimeStr(duration));
  // The bar moves only during playback and so keeps its place while paused.
  if (m_musicService->isPlaying()) m_slider->setProgress2(progressOf(elapsed, duration));
}

void VMMusicPlayerViewController::setButtonImageNamed(const std::string& name) {
  m_currentImageName = name.empty() ? "playButton" : name;
  if (auto picture = VmpImageNamed(m_currentImageName)) {
    m_playBtn->set_image(picture);
    // Pressed pictures are found by suffix, as in "pauseBtn_down". When there is none, the earlier
    // highlighted picture stays.
    if (auto down = VmpImageNamed(m_currentImageName + "_down"))
      m_playBtn->set_image(down, pui::ControlState::kHighlighted);
  } else {
    m_playBtn->set_title(m_currentImageName == "pauseBtn" ? "暂停" : "播放");
  }
}

std::string VMMusicPlayerViewController::getTimeStr(double seconds) {
  // Negative, NaN and infinite times count as 0, which also keeps them out of the integer cast.
  // Fractions are cut off: 75.9 gives "01:15", 599 gives "09:59", 600 gives "10:00" and 3725 gives
  // "62:05", as hours are not split off.
  const long long s = seconds > 0 && std::isfinite(seconds) ? static_cast<long long>(seconds) : 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, s <= 599 ? "0%lld:%s%lld" : "%lld:%s%lld", s / 60,
                s % 60 <= 9 ? "0" : "", s % 60);
  return buf;
}

void VMMusicPlayerViewController::Notify_NextSong() {
  if (!m_musicService || !m_musicService->CurrSong()) return;
  m_slider->setProgress2(0);
  m_currTime->set_text("00:00");
  m_duration->set_text("00:00");
  showSong();
  // Copies the index back from the control, which may have moved by itself at the end of a song or
  // by a remote-control event.
  m_currentIndex = m_musicService->CurrPlaySongIndex();
}

void VMMusicPlayerViewController::Notify_Fail(const std::string& message) {
  m_message->set_text(message);
}

void VMMusicPlayerViewController::progressChanged(VMLDSlider& slider, float progress) {
  if (slider.tag() == kVolumeSliderTag && m_mediaVolume) m_mediaVolume->setVolume(progress);
}

// The return path of progressChanged: a volume reported by the device side moves the drawn slider.
void VMMusicPlayerViewController::mediaVolume(VMMusicVolumeSlider&, float volume) {
  if (m_volSlider) m_volSlider->setProgress2(volume);
}

void VMMusicPlayerViewController::remoteControlReceivedWithEvent(
    platform::RemoteControlEvent event) {
  // The shared control is fetched here instead of using the member, so events work even if
  // initMusicList was never called. The labels aren't touched; the timer and the notifications
  // bring them up to date.
  auto control = VMMusicPlayControl::defaultService();
  switch (event) {
  case platform::RemoteControlEvent::kTogglePlayPause:
    if (control->isPlaying()) {
      control->Pause();
    } else {
      control->Play();
    }
    break;
  case platform::RemoteControlEvent::kPlay:
    control->Play();
    break;
  case platform::RemoteControlEvent::kPause:
    control->Pause();
    break;
  case platform::RemoteControlEvent::kNextTrack:
    control->Next();
    break;
  case platform::RemoteControlEvent::kPreviousTrack:
    control->Previous();
    break;
  default:
    break;
  }
}

void VMMusicPlayerViewController::return_Action() {
  // Timer and observers go before the pop, so nothing updates the screen during the closing
  // animation. The later repeats in view_did_disappear and the destructor find nothing left to
  // stop.
  if (m_timer) m_timer->invalidate();
  m_timer.reset();
  pf::NotificationCenter::default_center().remove_observer(this);
  if (auto nav = navigation_controller()) nav->pop(true);
}
