/*
 * Ties two sliders to the screen brightness and the media volume in both directions. A drag goes
 * through the value-changed action, which posts the manual-change notification and then sets the
 * device; a change made elsewhere comes back through a notification or the volume delegate and
 * only moves the slider. Touching a slider stops the second path, and a delayed block starts it
 * again. Each make() calls its setup after construction, since the sliders' setup needs a shared
 * owner for self().
 */
#include "app/UI/Player/VmpSettingView.h"

#include "app/UI/Player/VmpPlayerPanels.h"
#include "app/UI/Player/VmpPlayerPictures.h"
#include "platform/Dispatch.h"
#include "platform/ui/MainScreen.h"

#include <cmath>

namespace pui = platform::ui;
namespace pf = platform::foundation;

namespace {

constexpr double kFollowAgainSeconds = 0.5;
constexpr double kColumnWidth = 80, kColumnHeight = 220;

// A vertical slider from 0 to 1 whose larger values lie higher: the slider
// grows downwards, so it is turned by half a turn.
std::shared_ptr<VmpSlider> verticalSlider(const pui::Rect& frame, double value, const std::string& id) {
  auto s = VmpSlider::make(frame, "pui_sliderblock_sound.png", "pui_sliderblock_sound.png", true, {15, 0, 15, 0},
                           false);
  s->setMinimumValue(0);
  s->setMaximumValue(1);
  s->setValue(value);
  // The half turn swaps the ends without moving the frame: a value of 0.25, a quarter of the way
  // down before the turn, shows a quarter of the way up.
  s->set_transform(pui::AffineTransform::rotation(M_PI));
  s->set_identifier(id);
  return s;
}

// Call this only for changes made by the user; the paths that follow outside changes must not post
// it.
void postManualChange() { pf::NotificationCenter::default_center().post(VmpPlayerPanelView::kVolumeManualChanged); }

} // namespace

// ---- brightness

std::shared_ptr<VmpLightSlider> VmpLightSlider::make() {
  auto v = std::make_shared<VmpLightSlider>(pui::Rect{0, 0, kColumnWidth, kColumnHeight});
  v->initUI();
  return v;
}

void VmpLightSlider::initUI() {
  m_sliderView = verticalSlider({0, 0, kColumnWidth, 165}, pui::MainScreen::main().brightness(), "lightSlider");
  add_subview(m_sliderView);
  m_iconView = std::make_shared<pui::ImageView>(VmpPlayerPictures::named("pui_setting_lighticon.png"));
  m_iconView->set_frame({0, 165, kColumnWidth, 30});
  m_iconView->set_content_mode(pui::ContentMode::kCenter);
  add_subview(m_iconView);

  // The actions hold the view weakly: it owns the slider, which owns the actions, so a strong
  // pointer would keep them all alive for good.
  std::weak_ptr<VmpLightSlider> weak = self<VmpLightSlider>();
  m_sliderView->add_action(pui::ControlEvent::kTouchDown, [weak](pui::Control&) {
    // Dropping the observation keeps brightness changes, the drag's own included, from moving the
    // thumb under the finger.
    if (auto me = weak.lock()) me->m_observation.reset();
  });
  m_sliderView->add_action(pui::ControlEvent::kValueChanged, [weak](pui::Control&) {
    auto me = weak.lock();
    // Without this check, following an outside change would count as a manual one and be written
    // back to the screen.
    if (!me || !me->m_sliderView->isTouching()) return; // set from code
    postManualChange();
    pui::MainScreen::main().set_brightness(float(me->m_sliderView->value()));
  });
  m_sliderView->add_action(pui::ControlEvent::kTouchUpInside |
                               pui::ControlEvent::kTouchCancel,
                           [weak](pui::Control&) {
                             auto me = weak.lock();
                             if (!me) return;
                             // The block holds the slider strongly, so it lives at least until the
                             // delay is over.
                             platform::dispatch::after_seconds(kFollowAgainSeconds, platform::dispatch::main_queue(),
                                                               [me] { me->observeBrightness(); });
                           });
  observeBrightness();
}

void VmpLightSlider::observeBrightness() {
  if (m_sliderView->isTouching()) return; // a new drag began within the half second
  std::weak_ptr<VmpLightSlider> weak = self<VmpLightSlider>();
  // Assigning replaces the earlier observation, so repeated calls leave just one in place.
  m_observation = pf::NotificationCenter::default_center().observe(
      pui::MainScreen::kBrightnessDidChangeNotification, [weak](const pf::Notification&) {
        if (auto me = weak.lock()) me->m_sliderView->setValue(pui::MainScreen::main().brightness());
      });
}

// ---- volume

float& VmpMediaVolumeSlider::savedVolume() {
  static float s_saved = 0;
  return s_saved;
}

std::shared_ptr<VmpMediaVolumeSlider> VmpMediaVolumeSlider::make() {
  auto v = std::make_shared<VmpMediaVolumeSlider>(pui::Rect{0, 0, kColumnWidth, kColumnHeight});
  v->initUI();
  return v;
}

void VmpMediaVolumeSlider::initUI() {
  std::weak_ptr<VmpMediaVolumeSlider> weak = self<VmpMediaVolumeSlider>();
  m_mediaVolume = std::make_unique<VmpMediaVolume>();
  m_mediaVolume->setDelegate(weak);
  m_sliderView = verticalSlider({0, 5, kColumnWidth, 165}, m_mediaVolume->volume(), "volumeSlider");
  add_subview(m_sliderView);
  m_soundBtn = std::make_shared<VmpCenterButton>(pui::Rect{0, 165, kColumnWidth, 30});
  m_soundBtn->set_identifier("volumeSoundBtn");
  m_soundBtn->add_action(pui::ControlEvent::kTouchUpInside, [weak](pui::Control&) {
    if (auto me = weak.lock()) me->soundBtnClicked();
  });
  add_subview(m_soundBtn);
  updateSoundBtnImages();

  m_sliderView->add_action(pui::ControlEvent::kTouchDown, [weak](pui::Control&) {
    if (auto me = weak.lock()) me->m_mediaVolume->setDelegate({});
  });
  m_sliderView->add_action(pui::ControlEvent::kValueChanged, [weak](pui::Control&) {
    auto me = weak.lock();
    if (!me || !me->m_sliderView->isTouching()) return; // set from code
    postManualChange();
    me->m_mediaVolume->setVolume(float(me->m_sliderView->value()));
    // The delegate is off during a drag, so the picture has to be refreshed here.
    me->updateSoundBtnImages();
  });
  m_sliderView->add_action(pui::ControlEvent::kTouchUpInside |
                               pui::ControlEvent::kTouchCancel,
                           [weak](pui::Control&) {
                             auto me = weak.lock();
                             if (!me) return;
                             platform::dispatch::after_seconds(kFollowAgainSeconds, platform::dispatch::main_queue(), [me] {
                               if (me->m_sliderView->isTouching()) return;
                               me->m_mediaVolume->setDelegate(me->self<VmpMediaVolumeSlider>());
                               // Catches up with volume changes missed while the delegate was off.
                               me->mediaVolumeChanged(me->m_mediaVolume->volume());
                             });
                           });
}

void VmpMediaVolumeSlider::mediaVolumeChanged(float volume) {
  m_sliderView->setValue(volume);
  updateSoundBtnImages();
}

void VmpMediaVolumeSlider::updateSoundBtnImages() {
  // The picture is chosen from the volume object's state, not from a flag of the button, so muting
  // done elsewhere shows too.
  m_soundBtn->setImages({m_mediaVolume->isMute() ? "pui_setting_nosoundbtn.png" : "pui_setting_soundbtn.png"});
}

void VmpMediaVolumeSlider::soundBtnClicked() {
  postManualChange();
  if (m_mediaVolume->isMute()) {
    // The floor makes unmuting audible: a saved 0.01 comes back as 0.0625, a saved 0.25 as it was.
    m_mediaVolume->setVolume(std::max(savedVolume(), 0.0625f));
  } else {
    // Save before setting 0: the slider follows the volume, so reading it afterwards could give 0.
    savedVolume() = float(m_sliderView->value());
    m_mediaVolume->setVolume(0);
  }
  updateSoundBtnImages();
}

// ---- the dialog

std::shared_ptr<VmpSettingView> VmpSettingView::make() {
  auto v = std::make_shared<VmpSettingView>(pui::Rect{0, 0, 2 * kColumnWidth, kColumnHeight});
  v->set_identifier("settingView");
  v->loadUI();
  return v;
}

void VmpSettingView::loadUI() {
  auto box = VmpBoxView::make(bounds());
  // The box is only a backdrop: it takes no touches, and being added first it lies behind the
  // sliders.
  box->set_user_interaction_enabled(false);
  add_subview(box);
  auto row = std::make_shared<VmpStackLayout>(bounds());
  add_subview(row);
  m_lightSlider = VmpLightSlider::make();
  m_volumeSlider = VmpMediaVolumeSlider::make();
  row->addChild(m_lightSlider);
  row->addChild(m_volumeSlider);
}
