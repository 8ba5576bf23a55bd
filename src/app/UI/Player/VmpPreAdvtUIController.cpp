/*
 * Drives the pre-roll's view: taps go out through stored callbacks, and the two sound buttons mute
 * and restore the media volume. The view is built first and the volume object second, because the
 * first volume update already sets the buttons. Whichever way the volume changes, the buttons are
 * redrawn from the volume object's mute state rather than from the tap. The user's choice to mute
 * is shared by all controllers in the process, while the volume to return to is kept per
 * controller.
 */
#include "app/UI/Player/VmpPreAdvtUIController.h"

#include <cmath>
#include <cstdio>

namespace pui = platform::ui;

bool& VmpPreAdvtUIController::mutedByUser() {
  static bool s_muted = false;
  return s_muted;
}

std::shared_ptr<VmpPreAdvtUIController> VmpPreAdvtUIController::initWithFrame(const pui::Rect& frame) {
  // Loading waits until the shared_ptr owns the object, since weak_from_this() would be empty
  // inside the constructor and no tap would arrive.
  auto c = std::shared_ptr<VmpPreAdvtUIController>(new VmpPreAdvtUIController());
  c->loadView(frame);
  c->loadMediaVolume();
  return c;
}

void VmpPreAdvtUIController::loadView(const pui::Rect& frame) {
  m_view = VmpPreAdvtUIView::make(frame);
  std::weak_ptr<VmpPreAdvtUIController> weak = weak_from_this();
  auto wire = [weak](pui::Button& button, void (VmpPreAdvtUIController::*method)()) {
    button.add_action(pui::ControlEvent::kTouchUpInside, [weak, method](pui::Control&) {
      if (auto me = weak.lock()) ((*me).*method)();
    });
  };
  // Takes a pointer to the member, not its present value, so a callback set after loading is still
  // found at the tap. The copy keeps the function alive if it replaces its own member while
  // running.
  auto run = [weak](std::function<void()> VmpPreAdvtUIController::*block) {
    return [weak, block] {
      auto me = weak.lock();
      if (!me) return;
      auto copy = (*me).*block;
      if (copy) copy();
    };
  };
  wire(*m_view->soundBtn, &VmpPreAdvtUIController::soundButtonClicked);
  wire(*m_view->soundBtn_no, &VmpPreAdvtUIController::noSoundButtonClicked);
  for (auto [button, block] : {std::pair{m_view->detailView.get(), &VmpPreAdvtUIController::m_callback},
                               std::pair{m_view->zoomInBtn.get(), &VmpPreAdvtUIController::m_zoomInClicked},
                               std::pair{m_view->zoomOutBtn.get(), &VmpPreAdvtUIController::m_zoomOutClicked},
                               std::pair{m_view->backBtn.get(), &VmpPreAdvtUIController::m_backBtnClick}}) {
    auto action = run(block);
    button->add_action(pui::ControlEvent::kTouchUpInside, [action](pui::Control&) { action(); });
  }
  auto clicked = run(&VmpPreAdvtUIController::m_callback);
  // The gesture runs the same callback as the detail view, and only on its ended state, so one tap
  // doesn't fire it for other states.
  m_view->clickGesture->add_action([clicked](pui::GestureRecognizer& g) {
    if (g.state() == pui::GestureState::kEnded) clicked();
  });
}

void VmpPreAdvtUIController::loadMediaVolume() {
  m_mediaVolume = std::make_unique<VmpMediaVolume>();
  m_mediaVolume->setDelegate(weak_from_this());
  updateVolumeView();
}

void VmpPreAdvtUIController::setNeedSmall(bool need) { m_view->zoomOutBtn->set_enabled(need); }

void VmpPreAdvtUIController::setCountDown(std::int64_t seconds) {
  char text[24];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(seconds));
  m_view->countDownLabel->set_text(text);
}

void VmpPreAdvtUIController::setInfoText(const std::optional<std::string>& text) {
  m_view->detailLabel->set_text(text && !text->empty() ? *text : std::string(kDefaultInfoText));
}

void VmpPreAdvtUIController::setClickArea(const std::optional<std::string>& area) {
  m_view->setClickArea(area && !area->empty() ? *area : std::string(kDefaultClickArea));
}

void VmpPreAdvtUIController::soundButtonClicked() {
  mutedByUser() = true;
  // Must be read before the volume goes to 0, or there would be nothing to restore.
  m_savedSound = m_mediaVolume->volume();
  m_mediaVolume->setVolume(0);
  updateVolumeView();
}

void VmpPreAdvtUIController::noSoundButtonClicked() {
  mutedByUser() = false;
  // Keeps unmuting audible: a saved 0 comes back as 0.0625, while 0.5 stays 0.5.
  if (m_savedSound < 0.0625f) m_savedSound = 0.0625f;
  m_mediaVolume->setVolume(m_savedSound);
  updateVolumeView();
}

void VmpPreAdvtUIController::mediaVolumeChanged(float) { updateVolumeView(); }

void VmpPreAdvtUIController::updateVolumeView() {
  const bool mute = m_mediaVolume->isMute();
  m_view->soundBtn->set_hidden(mute);
  m_view->soundBtn_no->set_hidden(!mute);
}

// Carries an earlier mute over to this controller: if the user chose mute but sound is on, the
// mute is applied again and the current volume saved.
void VmpPreAdvtUIController::updateVolume() {
  if (mutedByUser() && !m_mediaVolume->isMute())
    soundButtonClicked();
  else
    updateVolumeView();
}

void VmpPreAdvtUIController::resetSystemVolume() {
  // The delegate goes first, so restoring the volume is not reported back here. The volume is
  // written only if the last update showed mute and it differs by more than 0.001; the user's mute
  // choice stays set.
  m_mediaVolume->setDelegate({});
  if (m_view->soundBtn->hidden() && std::fabs(m_savedSound - m_mediaVolume->volume()) > 0.001f)
    m_mediaVolume->setVolume(m_savedSound);
}
